/* SPDX-License-Identifier: Apache-2.0 */
// Paths of the simulated unit, resolved inside its root: the unit's directory
// stands for "/", so a link placed in the unit, absolute or climbing, names a
// file of the unit and never one of the machine's own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "util/handles.h"

namespace sim {

// The unit's directory, held open since it was chosen; -1 before.
int unit_root_fd();

// Opens a path of the unit ("/data/etc/x" and "data/etc/x" alike) inside its root.
fips::UniqueFd open_in_unit(const std::string &path, int flags, mode_t mode = 0);
// As open_in_unit, for a file that must be regular: opened without blocking (a
// FIFO would hang the caller) and refused with EINVAL when it is anything else
// (EISDIR for a directory opened for writing, as the kernel says).
// A final link is followed inside the root unless `flags` holds O_NOFOLLOW.
fips::UniqueFd open_regular_in_unit(const std::string &path, int flags, mode_t mode = 0);
// The same for the simulator's own file `name` in the open directory `dir`:
// never through a link (ELOOP).
fips::UniqueFd open_regular_at(int dir, const std::string &name, int flags, mode_t mode = 0);
// A failure of the opens and reads here in a few words: "not a regular file" for
// the refusal above, the system's text otherwise.
std::string reason(int error);
// Reads a whole regular file of the unit; false with errno set, ENOENT when it is missing.
bool read_unit_file(const std::string &path, std::string &text);
// As read_unit_file, for the simulator's own state files under sim/: a link
// there is refused (ELOOP), as when they are written, never followed.
bool read_own_file(const std::string &path, std::string &text);

// A path of the unit for calls that take a path name (the library's): the
// directory holding it is resolved inside the root and held open, and the call
// reaches the entry as "/proc/self/fd/<dir>/<leaf>", so it cannot leave the unit.
class UnitName {
 public:
  // A final link is followed inside the root too (so the leaf is never a link),
  // unless `follow` is false: then the leaf is whatever is there.
  static UnitName resolve(const std::string &path, bool follow = true);
  // A directory of the unit itself, as "/proc/self/fd/<dir>/.".
  static UnitName directory(const std::string &path);
  // A path the library built from the unit's root ("<unit>/tmp/trailer.dat"):
  // resolved inside the root; any other path is used as it is.
  static UnitName from_library(const char *path, bool follow = true);

  explicit operator bool() const { return !name_.empty(); }
  const char *c_str() const { return name_.c_str(); }
  // Why the path could not be resolved (an errno value), when it could not.
  int error() const { return error_; }
  // The entry's status, a final link not followed; false with errno set.
  bool status(struct stat &st) const;

 private:
  fips::UniqueFd dir_;
  std::string leaf_;
  std::string name_;
  int error_ = 0;
};

}  // namespace sim
