/* SPDX-License-Identifier: Apache-2.0 */
// Paths built into a fixed buffer. A path that does not fit is no path at all
// (the object tests false), so no caller ever acts on a cut name.
#pragma once

#include <climits>
#include <cstddef>

namespace fips {

class Path {
 public:
  Path() noexcept { buf_[0] = '\0'; }
  explicit operator bool() const noexcept { return ok_; }
  const char *c_str() const noexcept { return buf_; }

  // The root prefix of the platform before an absolute fixed path.
  static Path fixed(const char *absolute) noexcept;

 private:
  bool assign(const char *first, const char *second) noexcept;

  char buf_[PATH_MAX];
  bool ok_ = false;
};

// Shorthand for the fixed paths of the unit ("/data/etc/...", "/dev/console").
inline Path fixed_path(const char *absolute) noexcept { return Path::fixed(absolute); }

}  // namespace fips
