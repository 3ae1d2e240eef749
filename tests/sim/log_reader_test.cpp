// SPDX-License-Identifier: Apache-2.0
// The simulator's logs read in blocks: forward from a mark and backwards from
// the end give the lines a whole read would, across block boundaries, with
// or without a last newline; an overlong line is cut; a log that is no
// regular file is a recorded failure, never a hang.
#include "sim/log_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace {

using Lines = std::vector<std::string>;

// Writes logs into a newly made simulator unit and compares what LogReader returns with a plain
// split of the same text. Forward reads start at a byte offset; reads of the last lines first ask
// start_of_last for an offset and then go forward from there. Failures are recorded in
// sim::platform_failure, so the tests look at that text as well as at the lines.
constexpr const char *kLog = "sim/test.log";

// The unit sits one level below the test's own directory, which leaves room for a file outside the
// unit that a link can point to.
class LogReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/sim_log_reader.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    work_ = pattern;
    unit_ = work_ + "/unit";
    // The unit is made first and then chosen. LogReader gets only a relative path, which it
    // resolves within the chosen unit.
    ASSERT_EQ(sim_init_unit(unit_.c_str()), 0) << sim_last_error();
    ASSERT_EQ(sim_set_unit(unit_.c_str()), 0) << sim_last_error();
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  void write_log(const std::string &content) const {
    std::ofstream(unit_ + "/" + kLog, std::ios::binary | std::ios::trunc) << content;
  }
  static Lines lines_from(off_t from) {
    Lines lines;
    // Expects success, which includes a log that does not exist; the test of unreadable logs
    // therefore calls LogReader directly.
    EXPECT_TRUE(sim::LogReader(kLog).each_line(from, [&lines](const std::string &l) { lines.push_back(l); }));
    return lines;
  }
  static Lines last(std::size_t count) {
    sim::LogReader log(kLog);
    Lines lines;
    log.each_line(log.start_of_last(count), [&lines](const std::string &l) { lines.push_back(l); });
    return lines;
  }

  std::string work_;
  std::string unit_;
};

// What a whole read split at its newlines gives.
Lines split(const std::string &content) {
  Lines lines;
  std::istringstream in(content);
  // getline returns a last line that has no newline, but adds no empty one after a final newline:
  // "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string numbered_lines(int count) {
  std::string content;
  for (int i = 0; i < count; ++i) content += "line " + std::to_string(i) + " of the log\n";
  return content;
}

TEST_F(LogReaderTest, ForwardAndBackwardReadsGiveTheLinesOfAWholeRead) {
  const std::string many = numbered_lines(20000);  // some 400 KiB: lines span block boundaries
  // The last entry loses " log\n", so it ends in the middle of a line.
  const std::string contents[] = {
      "", "a\n", "a", "a\nb\nc\n", "a\nb\nc", "\n\n\n", "a\n\nb\n", many, many.substr(0, many.size() - 5)};
  for (const std::string &content : contents) {
    write_log(content);
    const Lines whole = split(content);
    EXPECT_EQ(lines_from(0), whole) << content.substr(0, 40);
    for (std::size_t count : {0UL, 1UL, 2UL, 3UL, 4UL, 4097UL, 20001UL}) {
      // The minimum keeps the iterator in range: asking for 4 lines of "a\nb\nc" gives all 3.
      const Lines expected(whole.end() - static_cast<long>(std::min(count, whole.size())), whole.end());
      EXPECT_EQ(last(count), expected) << content.substr(0, 40) << " count " << count;
    }
  }
  EXPECT_TRUE(sim::platform_failure().empty()) << sim::platform_failure();
}

TEST_F(LogReaderTest, AMarkGivesOnlyTheLinesAppendedAfterIt) {
  write_log("before\n");
  const off_t mark = sim::LogReader(kLog).end();
  // Append mode leaves the first 7 bytes alone, so the mark still points just past "before\n".
  std::ofstream(unit_ + "/" + kLog, std::ios::app) << "after 1\nafter 2\n";
  EXPECT_EQ(lines_from(mark), (Lines{"after 1", "after 2"}));
  EXPECT_EQ(lines_from(sim::LogReader(kLog).end()), Lines{});
}

TEST_F(LogReaderTest, AnOverlongLineIsCutAndTheNextOneIsWhole) {
  // More than three times the limit, so a reader that returned the excess as further lines would
  // be caught.
  const std::string huge(3 * sim::kMaxLogLine + 10, 'x');
  write_log("first\n" + huge + "\nlast\n");
  EXPECT_EQ(lines_from(0), (Lines{"first", std::string(sim::kMaxLogLine, 'x'), "last"}));
  // Reading from the end has to count the overlong line as one line, or these offsets would fall
  // inside it.
  EXPECT_EQ(last(1), Lines{"last"});
  EXPECT_EQ(last(2).at(0).size(), sim::kMaxLogLine);
}

TEST_F(LogReaderTest, AMissingLogIsEmptyAndOneThatIsNoRegularFileFails) {
  EXPECT_EQ(lines_from(0), Lines{});
  EXPECT_EQ(last(5), Lines{});
  EXPECT_TRUE(sim::platform_failure().empty()) << sim::platform_failure();

  const std::string path = unit_ + "/" + kLog;
  const std::string log_text = "a\n";
  std::ofstream(work_ + "/outside") << log_text;
  for (int kind = 0; kind < 3; ++kind) {
    // Clears what the round before left, be it a FIFO or a directory; on the first round there is
    // nothing to remove.
    std::filesystem::remove_all(path);
    if (kind == 0) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // a FIFO must not hang the reader
    }
    if (kind == 1) std::filesystem::create_directory(path);
    if (kind == 2) std::filesystem::create_symlink(work_ + "/outside", path);  // never followed
    ASSERT_EQ(sim_set_unit(unit_.c_str()), 0);                                 // clears the failure
    Lines lines;
    sim::LogReader(kLog).each_line(0, [&lines](const std::string &l) { lines.push_back(l); });
    EXPECT_EQ(lines, Lines{}) << kind;
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(sim::platform_failure().rfind("cannot read " + path + ": ", 0), 0U)
        << kind << ": " << sim::platform_failure();
  }
}

}  // namespace
