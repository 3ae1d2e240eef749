// SPDX-License-Identifier: Apache-2.0
// Paths in the fixed buffer: one that fits whole is kept, one a byte longer is no path.
#include "util/path.h"

#include <climits>
#include <string>

#include "tests/support/fixture.h"

namespace {

class PathTest : public FipsTest {};

// The longest path that fits, with its terminating zero, in PATH_MAX bytes,
// and one byte more, for roots before a fixed path.
TEST_F(PathTest, PathsUpToTheBufferAreWholeAndLongerOnesAreNone) {
  constexpr std::size_t kLongest = PATH_MAX - 1;
  const std::string absolute = "/data/etc/fips_sys";
  for (std::size_t length : {kLongest - 1, kLongest, kLongest + 1}) {
    SCOPED_TRACE(length);
    const bool fits = length <= kLongest;
    rec::reset(std::string(length - absolute.size(), 'r'));
    fips::Path fixed = fips::fixed_path(absolute.c_str());
    EXPECT_EQ(static_cast<bool>(fixed), fits);
    EXPECT_EQ(fixed.c_str(), fits ? platform().root + absolute : "");
    rec::reset(root_);
  }
  EXPECT_FALSE(fips::fixed_path(nullptr));
}

}  // namespace
