// The configuration look-ahead: plain text search for the fips settings block.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fips/mode.h"
#include "mode/find_needle.h"
#include "tests/support/fixture.h"

namespace {

using fips::_find_needle;

TEST(FindNeedle, BoundsAreInclusiveAndExact) {
  // Exactly the haystack's bytes, so a sanitizer build catches any read beyond them.
  const char text[] = "abcab\0abc";
  auto hay = std::make_unique<unsigned char[]>(sizeof text - 1);
  std::memcpy(hay.get(), text, sizeof text - 1);
  const unsigned char *h = hay.get();
  struct Case {
    std::int64_t start, last;
    const char *needle;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, 8, "abc", 0},  {1, 8, "abc", 6},  // the NUL at 5 is an ordinary mismatch, not the end of the text
      {1, 7, "abc", -1},                    // a match would run past last
      {6, 8, "abc", 6},                     // the match ends exactly on last
      {0, 8, "ab", 0},   {4, 8, "b", 4},     {7, 8, "abc", -1},  // start beyond the last possible match
      {100, 8, "a", -1},                                         // start past the haystack: nothing is read
      {0, -1, "a", -1},  {3, 2, "a", -1},    {-1, 8, "abc", -1},
      {0, 8, "", -1},    {0, 8, "abcab", 0}, {0, 8, "b\0a", 1},  // the needle ends at its NUL
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.last) + " " + c.needle);
    EXPECT_EQ(_find_needle(h, c.start, c.last, c.needle), c.expected);
  }
  EXPECT_EQ(_find_needle(nullptr, 0, 8, "abc"), -1);
  EXPECT_EQ(_find_needle(h, 0, 8, nullptr), -1);
}

// Several needles in one pass: the earliest match of any, also where most
// positions nearly match, and never a byte beyond `last`.
TEST(FindNeedle, SeveralNeedlesGiveTheEarliestMatch) {
  const std::string dense(200, 'e');
  const std::string spaced = std::string(15, 'e') + " e";  // its checked bytes match all over `dense`
  const std::string long_needle = "set comments \"a text longer than thirty-two bytes\"";
  struct Case {
    const char *name;
    std::string hay;
    std::vector<std::string> needles;
    int needle;
    std::int64_t at;
  };
  const Case cases[] = {
      {"the earlier of two", "xx set status enable end", {"end", "set status enable"}, 1, 3},
      {"the first listed where both begin",
       "config system fips-cc",
       {"config system fips-cc", "config"},
       0,
       0},
      {"an empty needle is skipped", "abc end", {"", "end"}, 1, 4},
      {"nothing", "set status enabl\nset status disable\n", {"end", "set status enable"}, -1, -1},
      {"dense near matches", dense + spaced + "x", {spaced}, 0, 200},
      {"dense near matches only", dense + std::string(15, 'e') + "x", {spaced}, -1, -1},
      {"a long needle", dense + long_needle, {"end", long_needle}, 1, 200},
      {"a long needle cut at last",
       dense + long_needle.substr(0, long_needle.size() - 1),
       {long_needle},
       -1,
       -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the haystack's bytes, so a sanitizer build catches any read beyond them.
    auto hay = std::make_unique<unsigned char[]>(c.hay.size());
    std::memcpy(hay.get(), c.hay.data(), c.hay.size());
    std::vector<fips::Needle> needles;
    for (const std::string &n : c.needles) needles.emplace_back(n.c_str());
    const auto last = static_cast<std::int64_t>(c.hay.size()) - 1;
    const fips::NeedleHit hit = fips::find_first(hay.get(), 0, last, needles.data(), needles.size());
    EXPECT_EQ(hit.needle, c.needle);
    EXPECT_EQ(hit.at, c.at);
  }
}

class LookaheadTest : public FipsTest {
 protected:
  std::string config(const std::string &content) {
    std::string path = at("/data/etc/next.cfg");
    write_file(path, content);
    return path;
  }
  // The result of the first check with the unit out of and in FIPS-CC mode.
  std::pair<int, int> lookahead_both_ways(const std::string &path) {
    platform().fips_cc = 0;
    int off = fips_status_lookahead(path.c_str());
    platform().fips_cc = 1;
    int on = fips_status_lookahead(path.c_str());
    return {off, on};
  }
};

TEST_F(LookaheadTest, FipsCcStatusAgainstTheUnitsMode) {
  struct Case {
    const char *name;
    std::string content;
    bool enabled;  // the file's status
  };
  const Case cases[] = {
      {"enabled block", "config system global\nend\nconfig system fips-cc\n    set status enable\nend\n",
       true},
      {"no block", "config system global\n    set hostname x\nend\n", false},
      {"disabled block", "config system fips-cc\n    set status disable\nend\n", false},
      {"status after the first end", "config system fips-cc\nend\n    set status enable\nend\n", false},
      {"no end after the header", "config system fips-cc\n    set status enable\n", false},
      {"end inside a word closes the block",
       "config system fips-cc\n    set comments legend\n    set status enable\nend\n", false},
      {"status inside a longer line", "config system fips-cc\n    unset status enabled-later\nend\n", true},
      {"status ends right before end", "config system fips-cc set status enableend", true},
      {"status cut by end", "config system fips-cc set status enablend", false},
      {"header at the very end", "config system global\nend\nconfig system fips-cc", false},
      {"end before the header only", "end\nset status enable\nconfig system fips-cc\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto [off, on] = lookahead_both_ways(config(c.content));
    EXPECT_EQ(off, c.enabled ? -1 : 0);
    EXPECT_EQ(on, c.enabled ? 0 : -1);
  }
}

// Large files are searched in windows: a text that crosses from one window
// into the next must still be found, and only where it ends within bounds.
TEST_F(LookaheadTest, TextAcrossTheSearchWindowsOfALargeFile) {
  const std::size_t window = 4u << 20;
  const std::string block = "config system fips-cc\nset status enable\nend\n";
  struct Case {
    const char *name;
    std::size_t at;  // where the block starts
  };
  const Case cases[] = {
      {"header across the boundary", window - 10},
      {"header ends at the boundary", window - 21},
      {"header starts at the boundary", window},
      {"status across the boundary", window - 30},
      {"end across the boundary", window - block.size() + 2},
      {"in the second window", window + 4096},
      {"across the second boundary", 2 * window - 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string content(c.at, 'x');
    for (std::size_t i = 63; i < content.size(); i += 64) content[i] = '\n';
    auto [off, on] = lookahead_both_ways(config(content + block));
    EXPECT_EQ(off, -1);
    EXPECT_EQ(on, 0);
    // Cut before its last byte, the block no longer closes.
    std::tie(off, on) = lookahead_both_ways(config(content + block.substr(0, block.size() - 2)));
    EXPECT_EQ(off, 0);
    EXPECT_EQ(on, -1);
  }
}

TEST_F(LookaheadTest, V53LooksForTheOlderBlockOnly) {
  const std::string enabled =
      "config system fips\n    set status enable\nend";  // end as the file's last bytes
  struct Case {
    const char *name;
    std::string content;
    int expected;
  };
  const Case cases[] = {
      {"enabled older block", enabled, -1},
      {"fips-cc block after it", enabled + "\nconfig system fips-cc\nend\n", 0},
      {"fips-cc block before it", "config system fips-cc\nend\n" + enabled, 0},
      {"neither block", "config system global\n    set status enable\nend\n", 0},
      {"status after the first end", "config system fips\nend\nset status enable\nend\n", 0},
      {"no end", "config system fips\n    set status enable\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int fips_cc : {0, 1}) {  // the unit's mode plays no part
      platform().fips_cc = fips_cc;
      EXPECT_EQ(fips_status_lookahead_v53(config(c.content).c_str()), c.expected);
    }
  }
}

TEST_F(LookaheadTest, UnreadableFilesGiveMinusOne) {
  write_file(at("/data/etc/empty.cfg"), "");
  ASSERT_EQ(mkfifo(at("/data/etc/fifo.cfg").c_str(), 0600), 0);  // must not wait for a writer
  const std::string paths[] = {at("/data/etc/missing.cfg"), at("/data/etc/empty.cfg"), at("/data/etc"),
                               at("/data/etc/fifo.cfg")};
  platform().fips_cc = 0;  // where a file without a block would give 0
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(fips_status_lookahead(path.c_str()), -1);
    EXPECT_EQ(fips_status_lookahead_v53(path.c_str()), -1);
  }
  EXPECT_EQ(fips_status_lookahead(nullptr), -1);
  EXPECT_EQ(fips_status_lookahead_v53(nullptr), -1);
}

TEST_F(LookaheadTest, UnreadableForTheCaller) {
  std::string path = config("config system global\nend\n");
  as_ordinary_user([&path, this] {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    platform().fips_cc = 0;
    EXPECT_EQ(fips_status_lookahead(path.c_str()), -1);
    EXPECT_EQ(fips_status_lookahead_v53(path.c_str()), -1);
  });
}

}  // namespace
