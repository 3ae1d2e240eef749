// SPDX-License-Identifier: Apache-2.0
// The C calls of fips_sim.h: what fails underneath is the call's failure, with its reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/fips_sim.h"

namespace {

class SimCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sim_c_calls.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    work_ = pattern;
    unit_ = work_ + "/unit";
    ASSERT_EQ(sim_init_unit(unit_.c_str()), 0) << sim_last_error();
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  std::string read(const std::string &relative) const {
    std::ifstream in(unit_ + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string work_;
  std::string unit_;
};

TEST_F(SimCalls, ARestartThatCannotBeMadeFails) {
  ASSERT_EQ(sim_set_unit(unit_.c_str()), 0) << sim_last_error();
  ASSERT_EQ(sim_restart(), 0) << sim_last_error();
  std::ofstream(unit_ + "/sim/flags") << "damaged\n";
  EXPECT_EQ(sim_restart(), -1);
  EXPECT_NE(std::string(sim_last_error()).find("sim/flags is damaged"), std::string::npos)
      << sim_last_error();
  // Only the restart that was made is recorded, and the damaged flags are kept as they are.
  EXPECT_EQ(read("sim/effects.log"), "restart\n");
  EXPECT_EQ(read("sim/flags"), "damaged\n");
  // A restart whose record cannot be written has not ended a shutdown.
  std::ofstream(unit_ + "/sim/flags") << "fips_mode=0\nfips_cc=0\nentropy_token=-1\n";
  std::filesystem::remove(unit_ + "/sim/effects.log");
  std::filesystem::create_directory(unit_ + "/sim/effects.log");
  EXPECT_EQ(sim_set_unit(unit_.c_str()), 0) << sim_last_error();
  EXPECT_EQ(sim_restart(), -1);
  EXPECT_NE(std::string(sim_last_error()).find("sim/effects.log"), std::string::npos) << sim_last_error();
}

// A state directory without its mode flags is no unit: empty, or holding only what a
// command that held the directory left (its holder record, the flags' lock).
TEST_F(SimCalls, AStateDirectoryWithoutFlagsIsNoUnit) {
  const std::string dir = work_ + "/bare";
  std::filesystem::create_directories(dir + "/sim");
  EXPECT_EQ(sim_set_unit(dir.c_str()), -1);
  EXPECT_EQ(std::string(sim_last_error()), dir + " is not a simulated unit (run init first)");
  std::ofstream(dir + "/sim/holder") << "1 status\n";
  std::ofstream(dir + "/sim/flags.lock").put('\n');
  EXPECT_EQ(sim_set_unit(dir.c_str()), -1);
  EXPECT_EQ(std::string(sim_last_error()), dir + " is not a simulated unit (run init first)");
}

TEST_F(SimCalls, AnUnfinishedUnitIsNotChosen) {
  std::ofstream(unit_ + "/.unfinished-unit").put('\n');
  EXPECT_EQ(sim_set_unit(unit_.c_str()), -1);
  EXPECT_NE(std::string(sim_last_error()).find("unfinished unit"), std::string::npos) << sim_last_error();
  std::filesystem::remove(unit_ + "/.unfinished-unit");
  EXPECT_EQ(sim_set_unit(unit_.c_str()), 0) << sim_last_error();
}

}  // namespace
