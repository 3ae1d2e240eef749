// SPDX-License-Identifier: Apache-2.0
#include "util/path.h"

#include <cstdio>

#include "platform/host.h"

namespace fips {

bool Path::assign(const char *first, const char *second, const char *third) noexcept {
  int n = std::snprintf(buf_, sizeof buf_, "%s%s%s", first, second, third);
  ok_ = n >= 0 && static_cast<std::size_t>(n) < sizeof buf_;
  if (!ok_) buf_[0] = '\0';
  return ok_;
}

Path Path::join(const char *dir, const char *name) noexcept {
  Path p;
  if (dir != nullptr && name != nullptr) p.assign(dir, "/", name);
  return p;
}

Path Path::fixed(const char *absolute) noexcept {
  Path p;
  const char *root = host_root();
  if (root != nullptr && absolute != nullptr) p.assign(root, absolute, "");
  return p;
}

}  // namespace fips
