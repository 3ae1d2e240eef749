// The simulator before a unit is chosen: nothing it does lands on the host's own files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/appliance.h"
#include "platform/host.h"

namespace {

TEST(NoUnit, NothingReachesTheHostBeforeAUnitIsChosen) {
  const std::string root = host_root();
  // An empty root would put the library's fixed paths on the host's real /data.
  ASSERT_FALSE(root.empty());
  const std::string seed = root + "/data/etc/fips_sys";
  int fd = ::open(seed.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(fd, -1) << seed << " could be created";
  if (fd >= 0) ::close(fd);
  // The mode flags have no file to go to either, so nothing is kept.
  set_init0_fips_mode(1);
  EXPECT_EQ(get_init0_fips_mode(), 0);
}

}  // namespace
