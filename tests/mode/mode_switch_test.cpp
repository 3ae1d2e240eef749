// SPDX-License-Identifier: Apache-2.0
// Switching the mode on and off, seen from a separate look at the unit's files.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fips/fips.h"
#include "tests/support/fixture.h"

namespace {

class ModeSwitchTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    rec::add_admin("admin", "SH2pw");
    rec::add_interface("port1", true);
  }
  const std::string seed_file = "/data/etc/fips_sys";
  const std::string seal_file = "/data/etc/fips_vpn_cfg_hashs.dat";
  const std::string token_file = "/data/etc/entropy_token.dat";
  const std::string script_file = "/data/etc/system.fips.cfg";
  fips_cc_settings settings_{0, 60, 0};
};

TEST_F(ModeSwitchTest, EnableLaysDownTheModeThenSetsTheFlag) {
  const unsigned char seed[4] = {1, 2, 3, 4};
  ASSERT_EQ(fips_enable(seed, 4, 0, &settings_), 0);
  EXPECT_EQ(read_file(at(seed_file)), std::string("\x01\x02\x03\x04"));
  EXPECT_TRUE(read_file(at(script_file)).starts_with("config system fips-cc\n"));
  EXPECT_TRUE(file_exists(at(token_file)));
  EXPECT_EQ(platform().fips_mode, 1);
  ASSERT_FALSE(platform().calls.empty());
  EXPECT_EQ(platform().calls.back(), "set_init0_fips_mode 1");
}

TEST_F(ModeSwitchTest, DynamicTokenLeavesNoTokenFile) {
  ASSERT_EQ(fips_enable(nullptr, 0, 1, &settings_), 0);
  EXPECT_FALSE(file_exists(at(token_file)));
  EXPECT_EQ(platform().entropy_token, 1);
}

TEST_F(ModeSwitchTest, FailedScriptKeepsTheSeedAndLeavesTheFlag) {
  platform().admins.clear();
  const unsigned char seed[2] = {7, 8};
  EXPECT_EQ(fips_enable(seed, 2, 0, &settings_), -1);
  EXPECT_EQ(read_file(at(seed_file)), std::string("\x07\x08"));
  EXPECT_TRUE(read_file(at(script_file)).ends_with("set ssl-client-restrict disable\nend\n\n"));
  EXPECT_EQ(platform().fips_mode, 0);
  EXPECT_EQ(platform().entropy_token, -1);
}

TEST_F(ModeSwitchTest, UnopenableScriptIsPlainFailure) {
  // A directory where the script file should be: the script cannot be opened.
  ASSERT_EQ(::mkdir(at(script_file).c_str(), 0700), 0);
  EXPECT_EQ(fips_enable(nullptr, 0, 0, &settings_), -1);
  EXPECT_EQ(platform().fips_mode, 0);
}

TEST_F(ModeSwitchTest, DisableWipesAndRemovesTheKeyFiles) {
  ASSERT_EQ(fips_enable(nullptr, 0, 0, &settings_), 0);
  write_file(at(seal_file), std::string(32, 's'));
  // Another name for the seed file still sees its contents after removal.
  ASSERT_EQ(::link(at(seed_file).c_str(), at("/data/etc/seed_link").c_str()), 0);

  EXPECT_EQ(fips_disable(), 0);
  EXPECT_FALSE(file_exists(at(seed_file)));
  EXPECT_FALSE(file_exists(at(seal_file)));
  EXPECT_FALSE(file_exists(at(token_file)));
  EXPECT_TRUE(file_exists(at(script_file)));
  EXPECT_EQ(read_file(at("/data/etc/seed_link")), std::string(64, '\0')) << "the key was not wiped";
  EXPECT_EQ(platform().fips_mode, 0);

  // The next load of the token mode finds no file.
  platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
  EXPECT_EQ(is_fips_entropy_token_enabled(), FIPS_ENTROPY_TOKEN_OPTIONAL);
}

// A key that could not be overwritten is not destroyed: disable says so, and
// still removes what it can and switches the mode off.
TEST_F(ModeSwitchTest, DisableReportsAKeyLeftOnStorage) {
  write_file(at(seed_file), std::string(5000, 'k'));
  write_file(at(token_file), "1,4");
  ASSERT_EQ(::link(at(seed_file).c_str(), at("/data/etc/seed_link").c_str()), 0);
  platform().fips_mode = 1;
  int result = 0;
  {
    FileSizeLimit full(2048);
    result = fips_disable();
  }
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(file_exists(at(seed_file)));
  EXPECT_FALSE(file_exists(at(token_file)));
  EXPECT_EQ(platform().fips_mode, 0);
  EXPECT_EQ(read_file(at("/data/etc/seed_link")), std::string(2048, '\0') + std::string(5000 - 2048, 'k'));
}

// Files that stay behind are reported, and a token setting that could not be
// written fails enable: a required token must not load as optional later.
TEST_F(ModeSwitchTest, WhatDidNotTakeIsReported) {
  write_file(at(seed_file), "key");
  write_file(at(token_file), "1,4");
  as_ordinary_user([this] {
    std::filesystem::permissions(at("/data/etc"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(fips_disable(), -1);
    std::filesystem::permissions(at("/data/etc"), std::filesystem::perms::owner_all);
    EXPECT_EQ(read_file(at(seed_file)), std::string(3, '\0'));
    EXPECT_TRUE(file_exists(at(token_file)));
  });
  std::filesystem::remove(at(token_file));
  std::filesystem::create_directory(at(token_file));
  EXPECT_EQ(fips_enable(nullptr, 0, 0, &settings_), -1);
  EXPECT_EQ(read_file(at(script_file)), "");
  EXPECT_EQ(platform().fips_mode, 0);
}

// The unit's key files are its own: links out of the unit lead nowhere, and
// a FIFO where a file is expected fails enable instead of hanging it.
TEST_F(ModeSwitchTest, FixedFilesStayInTheUnit) {
  const std::string climb = "../../../" + std::filesystem::path(outside()).filename().string();
  for (const std::string &file : {seed_file, script_file}) {
    for (const std::string &target : {outside("f"), climb + "/f"}) {
      SCOPED_TRACE(file + " -> " + target);
      write_file(outside("f"), "machine");
      std::filesystem::remove(at(file));
      std::filesystem::create_symlink(target, at(file));
      EXPECT_EQ(fips_enable(nullptr, 0, 1, &settings_), -1);
      EXPECT_EQ(read_file(outside("f")), "machine");
      std::filesystem::remove(at(file));
    }
    ASSERT_EQ(::mkfifo(at(file).c_str(), 0600), 0);
    EXPECT_EQ(fips_enable(nullptr, 0, 1, &settings_), -1);
    std::filesystem::remove(at(file));
  }
  EXPECT_EQ(platform().fips_mode, 0);

  // Disable through a data/etc that points out of the unit finds nothing there.
  for (const char *name : {"fips_sys", "fips_vpn_cfg_hashs.dat", "entropy_token.dat"})
    write_file(outside(name), "machine");
  std::filesystem::remove_all(at("/data/etc"));
  std::filesystem::create_directory_symlink(outside(), at("/data/etc"));
  EXPECT_EQ(fips_disable(), 0);
  for (const char *name : {"fips_sys", "fips_vpn_cfg_hashs.dat", "entropy_token.dat"})
    EXPECT_EQ(read_file(outside(name)), "machine") << name;
}

TEST_F(ModeSwitchTest, DisableOnAnEmptyUnit) {
  platform().fips_mode = 1;
  EXPECT_EQ(fips_disable(), 0);
  EXPECT_EQ(platform().fips_mode, 0);
}

}  // namespace
