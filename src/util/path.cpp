// SPDX-License-Identifier: Apache-2.0
#include "util/path.h"

#include <cstdio>

#include "platform/host.h"

namespace fips {

bool Path::assign(const char *first, const char *second) noexcept {
  int n = std::snprintf(buf_, sizeof buf_, "%s%s", first, second);
  // snprintf returns the length the whole text needs, so a result equal to the buffer size already
  // means a cut name; a negative one is a formatting error.
  ok_ = n >= 0 && static_cast<std::size_t>(n) < sizeof buf_;
  if (!ok_) buf_[0] = '\0';
  return ok_;
}

Path Path::fixed(const char *absolute) noexcept {
  Path p;
  const char *root = host_root();
  if (root != nullptr && absolute != nullptr) p.assign(root, absolute);
  return p;
}

}  // namespace fips
