// SPDX-License-Identifier: Apache-2.0
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fips/selftest.h"
#include "tests/support/fixture.h"

namespace {

enum class Record { kReplaced, kRemoved, kUnchanged };

struct TrailerCase {
  const char *name;
  int fips_cc;
  int strip;
  int upgrade;
  int expected;
  Record record;
};

// Parameters print by name in test listings.
void PrintTo(const TrailerCase &c, std::ostream *os) { *os << c.name; }

constexpr int kNotCalled = 99;  // the upgrade check must not be reached

const TrailerCase kCases[] = {
    {"signed_off", 0, 0, 2, 0, Record::kReplaced},
    {"signed_cc", 1, 0, 2, 0, Record::kReplaced},
    {"no_trailer_off", 0, 1, kNotCalled, 0, Record::kRemoved},
    {"no_trailer_cc", 1, 1, kNotCalled, -814, Record::kUnchanged},
    {"strip_failed_off", 0, -1, kNotCalled, -815, Record::kUnchanged},
    {"strip_failed_cc", 1, -1, kNotCalled, -815, Record::kUnchanged},
    {"strip_unexpected_off", 0, 2, kNotCalled, -900, Record::kUnchanged},
    {"strip_unexpected_cc", 1, -2, kNotCalled, -900, Record::kUnchanged},
    {"upgrade_failed_off", 0, 0, -2, -815, Record::kUnchanged},
    {"upgrade_failed_cc", 1, 0, -2, -815, Record::kUnchanged},
    {"older_format_off", 0, 0, 1, -816, Record::kReplaced},
    {"older_format_cc", 1, 0, 1, -28, Record::kUnchanged},
    {"format_rejected_off", 0, 0, 3, -823, Record::kUnchanged},
    {"format_rejected_cc", 1, 0, 3, -28, Record::kUnchanged},
    {"bad_signature_off", 0, 0, -1, -814, Record::kUnchanged},
    {"bad_signature_cc", 1, 0, -1, -28, Record::kUnchanged},
    {"upgrade_unexpected_off", 0, 0, 0, -26, Record::kUnchanged},
    {"upgrade_unexpected_off_4", 0, 0, 4, -26, Record::kUnchanged},
    {"upgrade_unexpected_cc", 1, 0, 4, -28, Record::kUnchanged},
};

class ImageTrailerTest : public FipsTest, public ::testing::WithParamInterface<TrailerCase> {};

TEST_P(ImageTrailerTest, VerdictCallsAndRecord) {
  const TrailerCase &c = GetParam();
  const std::string image = at("/data/upgrade.out");
  const std::string scratch = at("/tmp/trailer.dat");
  const std::string record = at("/data/etc/cc_sig.dat");
  std::filesystem::create_directories(at("/tmp"));
  write_file(record, "old record");
  platform().fips_cc = c.fips_cc;
  platform().strip_result = c.strip;
  platform().strip_length = 4242;
  platform().upgrade_result = c.upgrade;
  // The image library leaves the split-off trailer in the scratch file it was given.
  platform().on_strip = [](const char *, const char *trailer) { write_file(trailer, "new trailer"); };

  EXPECT_EQ(check_image_trailer(image.c_str()), c.expected);

  std::vector<std::string> calls = {"strip_cc_trailer " + image + " " + scratch};
  if (c.upgrade != kNotCalled) calls.push_back("cc_check_cc_upgrade " + image + " " + scratch + " 4242");
  EXPECT_EQ(platform().calls, calls);
  switch (c.record) {
    case Record::kReplaced:
      EXPECT_EQ(read_file(record), "new trailer");
      break;
    case Record::kRemoved:
      EXPECT_FALSE(file_exists(record));
      break;
    case Record::kUnchanged:
      EXPECT_EQ(read_file(record), "old record");
      break;
  }
  // The scratch file is the image library's and stays where it is.
  EXPECT_EQ(read_file(scratch), "new trailer");
}

INSTANTIATE_TEST_SUITE_P(AllAnswers, ImageTrailerTest, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using ImageTrailerFileTest = FipsTest;

// The scratch file and the record are the unit's own: links at them lead
// nowhere out of the unit, and a FIFO for a scratch file is not waited on.
TEST_F(ImageTrailerFileTest, RecordAndScratchStayInTheUnit) {
  std::filesystem::create_directories(at("/tmp"));
  platform().strip_result = 0;
  platform().upgrade_result = 2;
  const std::string climb = "../../../" + std::filesystem::path(outside()).filename().string();
  for (const std::string &target : {outside("f"), climb + "/f"}) {
    for (const char *file : {"/data/etc/cc_sig.dat", "/tmp/trailer.dat"}) {
      SCOPED_TRACE(std::string(file) + " -> " + target);
      write_file(outside("f"), "machine");
      std::filesystem::remove(at("/data/etc/cc_sig.dat"));
      std::filesystem::remove(at("/tmp/trailer.dat"));
      write_file(at("/tmp/trailer.dat"), "new trailer");
      std::filesystem::remove(at(file));
      std::filesystem::create_symlink(target, at(file));
      EXPECT_EQ(check_image_trailer(at("/data/upgrade.out").c_str()), 0);
      EXPECT_EQ(read_file(outside("f")), "machine");
      EXPECT_FALSE(file_exists(at("/data/etc/cc_sig.dat")) &&
                   read_file(at("/data/etc/cc_sig.dat")) == "machine");
    }
  }
  std::filesystem::remove(at("/tmp/trailer.dat"));
  ASSERT_EQ(::mkfifo(at("/tmp/trailer.dat").c_str(), 0600), 0);
  EXPECT_EQ(check_image_trailer(at("/data/upgrade.out").c_str()), 0);
  EXPECT_FALSE(file_exists(at("/data/etc/cc_sig.dat")));
}

// The record's removal and copy are not checked: a trailer that vanished still leaves the verdict.
TEST_F(ImageTrailerFileTest, AcceptedImageWithoutScratchFileLosesTheOldRecord) {
  write_file(at("/data/etc/cc_sig.dat"), "old record");
  platform().strip_result = 0;
  platform().upgrade_result = 2;
  EXPECT_EQ(check_image_trailer(at("/data/upgrade.out").c_str()), 0);
  EXPECT_FALSE(file_exists(at("/data/etc/cc_sig.dat")));
}

// The mode is read once, before the split: a change while the image is judged does not
// change the rule that the verdict follows.
TEST_F(ImageTrailerFileTest, ModeIsTakenOnceBeforeTheSplit) {
  for (int cc : {0, 1}) {
    SCOPED_TRACE(cc);
    platform().fips_cc = cc;
    platform().strip_result = 0;
    platform().upgrade_result = 1;
    platform().on_strip = [cc](const char *, const char *) { rec::platform().fips_cc = 1 - cc; };
    EXPECT_EQ(check_image_trailer(at("/data/upgrade.out").c_str()), cc != 0 ? -28 : -816);
  }
}

TEST_F(ImageTrailerFileTest, NullImageFailsWithoutCallingTheImageLibrary) {
  EXPECT_EQ(check_image_trailer(nullptr), -815);
  EXPECT_TRUE(platform().calls.empty());
}

TEST_F(ImageTrailerFileTest, ScratchPathThatDoesNotFitFailsWithoutCallingTheImageLibrary) {
  platform().root = "/" + std::string(PATH_MAX, 'r');
  EXPECT_EQ(check_image_trailer("/data/upgrade.out"), -815);
  EXPECT_TRUE(platform().calls.empty());
}

}  // namespace
