/* SPDX-License-Identifier: Apache-2.0 */
// The one I/O layer: whole writes and reads across short transfers and
// interruptions, and opens that stay inside the unit's root.
//
// Every fixed path of the library ("/data/etc/fips_sys", "/dev/console", ...)
// is opened through open_fixed(): on the appliance the root is "" and the path
// is used as it is; under any other root (a simulated unit, a test's
// directory) it is resolved with that root standing for "/", so a link placed
// in the unit, absolute or climbing, can never reach the machine's own files.
// Paths that a caller hands over are used as given, through open_regular()
// where a regular file is expected.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>

#include "util/handles.h"

namespace fips {

// False when the descriptor takes no more bytes (a full disk) or fails.
bool write_all(int fd, const void *data, std::size_t size) noexcept;
// One read, repeated while it is interrupted: what read(2) answers otherwise.
ssize_t read_some(int fd, void *buffer, std::size_t size) noexcept;
// Reads until `size` bytes or the end of the file; the count read, or -1 on an error.
ssize_t read_full(int fd, void *buffer, std::size_t size) noexcept;
// Whether exactly `size` bytes could be read: false on an error or an end of the file before them.
bool read_exact(int fd, void *buffer, std::size_t size) noexcept;

// Whether the open descriptor is a regular file.
bool is_regular(int fd) noexcept;

// Opens `path` below the directory `root`, which stands for "/" (an absolute
// link or a ".." step names the root's own files). On a kernel without
// openat2 this works only where `root` is the machine's own "/".
UniqueFd open_in_root(int root, const char *path, int flags, mode_t mode = 0) noexcept;

// Opens a fixed path of the unit (absolute, as "/data/etc/x") under the
// platform's root. O_CLOEXEC is always added.
UniqueFd open_fixed(const char *absolute, int flags, mode_t mode = 0) noexcept;
// As open_fixed, for a file that must be regular: opened without blocking (a
// FIFO would hang the caller) and refused with EINVAL (EISDIR for a directory)
// when it is anything else. O_TRUNC is applied only once the file is known to
// be regular; the descriptor blocks as usual afterwards.
UniqueFd open_fixed_regular(const char *absolute, int flags, mode_t mode = 0) noexcept;
// The same for a path a caller gave, used as it is (relative to the working
// directory, links followed as the caller's path says).
UniqueFd open_regular(const char *path, int flags, mode_t mode = 0) noexcept;
// The directory holding a fixed path, resolved under the root, and where its
// last component starts in `absolute`; for unlinkat, renameat, fstatat.
UniqueFd open_fixed_parent(const char *absolute, const char **leaf) noexcept;

// Forces an open file of a fixed path to storage, and the directory that holds
// its name with it: a file just made is not found after a power cut unless its
// directory reached storage too.
bool sync_fixed(int fd, const char *absolute) noexcept;

// Removes a fixed path (a file, not a directory). True when it is gone, with
// its directory on storage, also when it was never there.
bool remove_fixed(const char *absolute) noexcept;
// Renames one fixed path over another in the same directory tree of the unit.
bool rename_fixed(const char *from, const char *to) noexcept;
// Makes the directory at a fixed path; true also when a directory is there already.
bool mkdir_fixed(const char *absolute, mode_t mode) noexcept;

// A stdio stream over an open descriptor, which it then owns; on failure the
// descriptor is closed and the stream is empty.
File adopt_file(UniqueFd fd, const char *mode) noexcept;
// A directory listing over an open directory descriptor, which it then owns.
Dir adopt_dir(UniqueFd fd) noexcept;

// A new version of a fixed file, written beside it under a name of its own
// and renamed over it only once it is whole on storage: a reader beside the
// writer finds the old content or the new, never an empty or short file.
// Dropped without commit(), the new version is removed and the old one stays.
class Replacement {
 public:
  Replacement(const char *absolute, mode_t mode) noexcept;
  ~Replacement();
  Replacement(const Replacement &) = delete;
  Replacement &operator=(const Replacement &) = delete;

  // Whether the new version could be created.
  explicit operator bool() const noexcept { return static_cast<bool>(file_); }
  int fd() const noexcept { return file_.get(); }
  // Forces the new version to storage, renames it over the old one and forces
  // the directory, with the new name, to storage. False when any step fails:
  // before the rename the new version is then removed; after it, the new
  // version is in place but not known to survive a power cut.
  bool commit() noexcept;

 private:
  void discard() noexcept;

  UniqueFd dir_;
  const char *leaf_ = nullptr;
  char temp_[NAME_MAX + 1] = {};
  UniqueFd file_;
};

}  // namespace fips
