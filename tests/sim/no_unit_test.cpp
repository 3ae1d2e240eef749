// SPDX-License-Identifier: Apache-2.0
// The simulator before a unit is chosen: nothing it does lands on the host's own files.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>

#include <string>

#include "platform/appliance.h"
#include "platform/host.h"
#include "sim/sim.h"

namespace {

TEST(NoUnit, NothingReachesTheHostBeforeAUnitIsChosen) {
  const std::string root = host_root();
  // An empty root would put the library's fixed paths on the host's real /data.
  ASSERT_FALSE(root.empty());
  // Looked at, never written: a root below something that is no directory can
  // neither exist nor be made, so no file can be created under it. A probe that
  // tried to create one would, were the root wrong, create it on the host.
  struct stat st {};
  ASSERT_NE(::stat(root.c_str(), &st), 0) << root << " exists";
  EXPECT_EQ(errno, ENOTDIR) << root << " could still be made";
  // The mode flags have no file to go to either: nothing is kept, the failure is
  // recorded, and the flags read as the stricter state rather than "off".
  set_init0_fips_mode(1);
  EXPECT_FALSE(sim::platform_failure().empty());
  EXPECT_EQ(is_fips_cc_enabled(), 1);
  EXPECT_NE(::stat(root.c_str(), &st), 0);
}

// Run in a fresh process of its own (the threadsafe style starts the test binary
// anew), so that no earlier test has made the simulator look for a unit.
TEST(NoUnitDeathTest, AProgramWithoutAUnitSaysSoOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("LIBFIPS_SIM_UNIT");
        static_cast<void>(host_root());
        static_cast<void>(is_fips_cc_enabled());
        static_cast<void>(host_root());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^libfips-sim: no simulated unit: LIBFIPS_SIM_UNIT names none and none was chosen "
      "\\(sim_set_unit\\)\n$");
}

}  // namespace
