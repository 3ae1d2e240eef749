// SPDX-License-Identifier: Apache-2.0
// The seed key: what fips_enable keeps in memory and writes to the seed file.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"

namespace {

fips_cc_settings default_settings() { return fips_cc_settings{0, 60, 0}; }

class SeedKeyTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    rec::add_admin("admin", "SH2secret");
    rec::add_interface("port1", true);
  }

  std::string seed_file() const { return at("/data/etc/fips_sys"); }

  // The key this process holds, as fips_get_seedkey shows it with the mode on.
  std::vector<unsigned char> held_key(int *size) {
    platform().fips_mode = 1;
    unsigned char *key = fips_get_seedkey(size);
    EXPECT_NE(key, nullptr);
    return key == nullptr ? std::vector<unsigned char>{} : std::vector<unsigned char>(key, key + 64);
  }
};

std::string bytes(std::size_t n, unsigned char first) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + i));
  return s;
}

TEST_F(SeedKeyTest, KeyLengthsAreStoredAndWrittenUpToSixtyFourBytes) {
  struct Case {
    std::size_t given;
    std::size_t kept;
  };
  for (Case c : {Case{10, 10}, Case{64, 64}, Case{100, 64}}) {
    SCOPED_TRACE(c.given);
    std::string seed = bytes(c.given, 1);
    fips_cc_settings settings = default_settings();
    ASSERT_EQ(fips_enable(reinterpret_cast<const unsigned char *>(seed.data()), static_cast<int>(c.given), 0,
                          &settings),
              0);
    EXPECT_EQ(read_file(seed_file()), seed.substr(0, c.kept));
    EXPECT_EQ(file_mode(seed_file()), 0600);

    int size = -1;
    std::vector<unsigned char> key = held_key(&size);
    EXPECT_EQ(size, static_cast<int>(c.kept));
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(std::string(key.begin(), key.begin() + static_cast<long>(c.kept)), seed.substr(0, c.kept));
    EXPECT_EQ(std::vector<unsigned char>(key.begin() + static_cast<long>(c.kept), key.end()),
              std::vector<unsigned char>(64 - c.kept, 0));
  }
}

TEST_F(SeedKeyTest, NoSeedTakesSixtyFourRandomBytes) {
  platform().random_source = [](unsigned char *buffer, int length) {
    for (int i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(0xA0 + i);
  };
  fips_cc_settings settings = default_settings();
  ASSERT_EQ(fips_enable(nullptr, 0, 0, &settings), 0);
  EXPECT_EQ(read_file(seed_file()), bytes(64, 0xA0));
  int size = 0;
  held_key(&size);
  EXPECT_EQ(size, 64);
}

TEST_F(SeedKeyTest, ExistingSeedFileIsNarrowedToItsOwner) {
  write_file(seed_file(), std::string(200, 'x'));
  std::filesystem::permissions(seed_file(), std::filesystem::perms::all);
  std::string seed = bytes(8, 9);
  fips_cc_settings settings = default_settings();
  ASSERT_EQ(fips_enable(reinterpret_cast<const unsigned char *>(seed.data()), 8, 0, &settings), 0);
  EXPECT_EQ(read_file(seed_file()), seed);
  EXPECT_EQ(file_mode(seed_file()), 0600);
}

TEST_F(SeedKeyTest, ModeOffShowsNoKey) {
  platform().fips_mode = 0;
  int size = 55;
  EXPECT_EQ(fips_get_seedkey(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(fips_get_seedkey(nullptr), nullptr);
}

// The key lives in the process that set it; another process never reads it
// back from the seed file, so it holds an empty key while the mode is on.
TEST_F(SeedKeyTest, FreshProcessHoldsAnEmptyKey) {
  write_file(seed_file(), bytes(16, 1));
  platform().fips_mode = 1;
  // "threadsafe" runs the statement in a newly started copy of this program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int size = -1;
        unsigned char *key = fips_get_seedkey(&size);
        std::filesystem::remove_all(root_);  // the new copy made a root of its own
        std::_Exit(key != nullptr && size == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SeedKeyTest, UnwritableDirectoryFailsAndWritesNoScript) {
  std::filesystem::remove_all(at("/data/etc"));
  std::string seed = bytes(16, 1);
  fips_cc_settings settings = default_settings();
  EXPECT_EQ(fips_enable(reinterpret_cast<const unsigned char *>(seed.data()), 16, 0, &settings), -1);
  EXPECT_EQ(platform().fips_mode, 0);
  // The key was still taken into memory before the file failed.
  int size = 0;
  std::vector<unsigned char> key = held_key(&size);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(std::string(key.begin(), key.begin() + 16), seed);
}

// A seed file that did not reach storage whole, for a full disk or for a
// failure the file system reports only at close, fails enable and is removed.
TEST_F(SeedKeyTest, SeedFileNotWrittenWholeFailsAndIsRemoved) {
  for (bool at_close : {false, true}) {
    SCOPED_TRACE(at_close ? "close fails" : "disk full");
    std::string seed = bytes(16, 1);
    fips_cc_settings settings = default_settings();
    int result = 0;
    {
      std::optional<FileSizeLimit> full;
      std::optional<FailingCall> fault;
      if (at_close) {
        fault.emplace(FailingCall::kClose, at("/data/etc/.fips_sys.*"), EIO);
      } else {
        full.emplace(8);
      }
      result = fips_enable(reinterpret_cast<const unsigned char *>(seed.data()), 16, 0, &settings);
      EXPECT_TRUE(!fault || fault->hit());
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(seed_file())));
    EXPECT_FALSE(file_exists(at("/data/etc/system.fips.cfg")));
    EXPECT_EQ(platform().fips_mode, 0);
  }
}

TEST_F(SeedKeyTest, NullSeedWithALengthIsRefused) {
  fips_cc_settings settings = default_settings();
  EXPECT_EQ(fips_enable(nullptr, 12, 0, &settings), -1);
  EXPECT_FALSE(file_exists(seed_file()));
}

}  // namespace
