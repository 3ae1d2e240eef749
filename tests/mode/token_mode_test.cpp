// SPDX-License-Identifier: Apache-2.0
// The entropy-token mode: its file and the platform flag kept in step with it.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "fips/fips.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"

namespace {

class TokenModeTest : public FipsTest {
 protected:
  std::string token_file() const { return at("/data/etc/entropy_token.dat"); }
};

TEST_F(TokenModeTest, MissingFileLoadsOptionalMode) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
  EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_OPTIONAL);
  EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_OPTIONAL);
}

// The text "<seconds>,<mode>" decides the loaded mode. The mode is read as a
// signed decimal int: text beyond an int's range holds no mode (the token is
// then required, as for any text without one), never a wrapped-around one.
TEST_F(TokenModeTest, FileTextDecidesTheLoadedMode) {
  struct Case {
    const char *content;
    int mode;
  };
  const Case cases[] = {
      {"1766400000,4", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"1766400000,2", FIPS_ENTROPY_TOKEN_NOT_USED},
      {"", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"garbage,2", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"1766400000,", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"1766400000,-3", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"5,1", FIPS_ENTROPY_TOKEN_OPTIONAL},
      {"5,2\ntrailing", FIPS_ENTROPY_TOKEN_NOT_USED},
      {"123,4294967298", FIPS_ENTROPY_TOKEN_REQUIRED},  // would wrap around to 2
      {"123,4294967297", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123,2147483648", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123,-2147483649", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123,18446744073709551618", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123,99999999999999999999999999", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123,2147483647", 2147483647},
      {"123,-2147483648", FIPS_ENTROPY_TOKEN_REQUIRED},  // the int's own ends
      {"123,0", 0},
      {"123,+2", FIPS_ENTROPY_TOKEN_NOT_USED},
      {"123, 2", FIPS_ENTROPY_TOKEN_NOT_USED},
      {" 123,2", FIPS_ENTROPY_TOKEN_NOT_USED},
      {"+123,2", FIPS_ENTROPY_TOKEN_NOT_USED},
      {"123 ,2", FIPS_ENTROPY_TOKEN_REQUIRED},
      // Another separator is no separator: a mode no file holds, not the 2 after it.
      {"123 2", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123;2", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123.2", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123,", FIPS_ENTROPY_TOKEN_REQUIRED},
      {",2", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123,-", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"123,x2", FIPS_ENTROPY_TOKEN_REQUIRED},
      {"99999999999999999999999,2", FIPS_ENTROPY_TOKEN_NOT_USED},  // the seconds are only informative
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    write_file(token_file(), c.content);
    platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
    EXPECT_EQ(is_fips_entropy_token_enabled(), c.mode);
    EXPECT_EQ(platform().entropy_token, c.mode);
  }
}

TEST_F(TokenModeTest, OnlyTheFirstEightyBytesAreRead) {
  // The mode's digits start at byte 79: only the first of them is seen.
  std::string seconds(78, '1');
  write_file(token_file(), seconds + ",24");
  platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
  EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_NOT_USED);
}

TEST_F(TokenModeTest, PlatformFlagIsAskedOnEveryCall) {
  write_file(token_file(), "1,2");
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_REQUIRED);
  platform().entropy_token = FIPS_ENTROPY_TOKEN_OPTIONAL;
  EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_OPTIONAL);
  EXPECT_EQ(platform().calls.size(), 0u) << "a loaded flag must not be reloaded from the file";
}

TEST_F(TokenModeTest, SettingWritesTheFileAndTheFlag) {
  std::time_t before = std::time(nullptr);
  ASSERT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_REQUIRED), 0);
  std::string text = read_file(token_file());
  unsigned long seconds = 0;
  int mode = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%lu,%d", &seconds, &mode), 2) << text;
  EXPECT_EQ(text, std::to_string(seconds) + ",4");
  EXPECT_GE(seconds, static_cast<unsigned long>(before));
  EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_REQUIRED);

  ASSERT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED), 0);
  EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_NOT_USED);

  ASSERT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_OPTIONAL), 0);
  EXPECT_FALSE(file_exists(token_file()));
  EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_OPTIONAL);
  EXPECT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_OPTIONAL), 0)
      << "removing an absent file is no failure";
}

TEST_F(TokenModeTest, NegativeModeIsStoredAsRequired) {
  ASSERT_EQ(fips_entropy_token_set(-5), 0);
  EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_REQUIRED);
}

// Only a file that is not there makes the token optional; one that is there
// but cannot be opened keeps it required, and a FIFO does not hang the load.
TEST_F(TokenModeTest, PresentFileThatCannotBeOpenedRequiresTheToken) {
  as_ordinary_user([this] {
    write_file(token_file(), "1766400000,2");
    std::filesystem::permissions(token_file(), std::filesystem::perms::none);
    platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
    EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_REQUIRED);
  });
  std::filesystem::remove(token_file());
  ASSERT_EQ(::mkfifo(token_file().c_str(), 0600), 0);
  platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
  EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_REQUIRED);
  EXPECT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED), -1)
      << "a FIFO is no file to write the mode to";
  std::filesystem::remove(token_file());
  std::filesystem::create_directory(token_file());
  platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
  EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_REQUIRED);
}

// The file is the unit's own wherever a link at it points.
TEST_F(TokenModeTest, LinkedFileStaysInTheUnit) {
  write_file(outside("token"), "1766400000,2");
  for (const std::string &target :
       {outside("token"), "../../../" + std::filesystem::path(outside()).filename().string() + "/token"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(token_file());
    std::filesystem::create_symlink(target, token_file());
    platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
    EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_OPTIONAL) << "nothing there on the unit";
    EXPECT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_REQUIRED), -1);
    EXPECT_EQ(read_file(outside("token")), "1766400000,2");
  }
  // A link within the unit is not written through either: the setting is replaced
  // whole, and a link at its name is no setting file.
  std::filesystem::remove(token_file());
  std::filesystem::create_symlink("/data/token-store", token_file());
  EXPECT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_REQUIRED), -1);
  EXPECT_FALSE(file_exists(at("/data/token-store")));
  EXPECT_TRUE(std::filesystem::is_symlink(token_file()));
}

// A setting that did not fully reach its file, or a file that could not be
// removed, is a failure and leaves the flag as it was.
TEST_F(TokenModeTest, SettingThatDidNotTakeFails) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_REQUIRED;
  {
    FileSizeLimit full(0);
    EXPECT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED), -1);
  }
  EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_REQUIRED);
  ASSERT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_REQUIRED), 0);
  as_ordinary_user([this] {
    std::filesystem::permissions(at("/data/etc"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_OPTIONAL), -1);
    std::filesystem::permissions(at("/data/etc"), std::filesystem::perms::owner_all);
    EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_REQUIRED);
    EXPECT_TRUE(file_exists(token_file()));
  });
}

// The setting is done only once the file is read back holding it (or found
// gone): a check that fails for any reason but the file's absence proves
// nothing, so the setting fails and the flag stays as it was.
TEST_F(TokenModeTest, SettingThatCannotBeReadBackFails) {
  struct Case {
    const char *name;
    FailingCall::Call call;
    int error;
    int nth;  // which call naming the root or the file: the check comes after the write's
  };
  const Case cases[] = {
      {"the unit's root cannot be opened", FailingCall::kOpen, EACCES, 2},
      {"the file's status cannot be read", FailingCall::kFstat, EIO, 1},
      {"the file cannot be read", FailingCall::kRead, EIO, 1},
  };
  for (int mode : {FIPS_ENTROPY_TOKEN_OPTIONAL, FIPS_ENTROPY_TOKEN_NOT_USED, FIPS_ENTROPY_TOKEN_REQUIRED}) {
    for (const Case &c : cases) {
      // Removing the file never opens it: only the root's open is there to fail.
      if (mode == FIPS_ENTROPY_TOKEN_OPTIONAL && c.call != FailingCall::kOpen) continue;
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      int before =
          mode == FIPS_ENTROPY_TOKEN_REQUIRED ? FIPS_ENTROPY_TOKEN_NOT_USED : FIPS_ENTROPY_TOKEN_REQUIRED;
      ASSERT_EQ(fips_entropy_token_set(static_cast<int8_t>(before)), 0);
      {
        FailingCall fault(c.call, c.call == FailingCall::kOpen ? root_ : token_file(), c.error, c.nth);
        EXPECT_EQ(fips_entropy_token_set(static_cast<int8_t>(mode)), -1);
        EXPECT_TRUE(fault.hit());
      }
      EXPECT_EQ(platform().entropy_token, before);
      ASSERT_EQ(fips_entropy_token_set(static_cast<int8_t>(mode)), 0) << "a setting without faults";
      EXPECT_EQ(platform().entropy_token, mode);
    }
  }
}

// What the read-back finds decides: a file that another writer changed to
// another mode, or emptied, between the write and the check fails the setting.
TEST_F(TokenModeTest, SettingReadBackHoldingAnotherModeOrNothingFails) {
  struct Case {
    int8_t mode;
    const char *read_back;
  };
  const Case cases[] = {{FIPS_ENTROPY_TOKEN_REQUIRED, "1700000000,2"},
                        {FIPS_ENTROPY_TOKEN_NOT_USED, "1700000000,4"},
                        {FIPS_ENTROPY_TOKEN_REQUIRED, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " read back as \"" + c.read_back + "\"");
    platform().entropy_token = FIPS_ENTROPY_TOKEN_OPTIONAL;
    {
      // The first read of the file is the check's.
      FailingCall changed(FailingCall::kRead, token_file(),
                          [this, &c] { write_file(token_file(), c.read_back); });
      EXPECT_EQ(fips_entropy_token_set(c.mode), -1);
      EXPECT_TRUE(changed.hit());
    }
    EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_OPTIONAL);
  }
}

TEST_F(TokenModeTest, UnwritableDirectoryLeavesTheFlag) {
  platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_USED;
  std::filesystem::remove_all(at("/data/etc"));
  EXPECT_EQ(fips_entropy_token_set(FIPS_ENTROPY_TOKEN_REQUIRED), -1);
  EXPECT_EQ(platform().entropy_token, FIPS_ENTROPY_TOKEN_NOT_USED);
  EXPECT_EQ(platform().calls.size(), 0u);
}

}  // namespace
