// SPDX-License-Identifier: Apache-2.0
// Zeroization of one file: same name, same length, all zeros.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errormode/zeroize.h"
#include "fips/errormode.h"
#include "util/handles.h"
#include "util/io.h"

namespace fips {

bool zero_file_at(int dir_fd, const char *name) noexcept {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  // In place, not truncated: truncating would hand the old blocks back to the
  // file system with the key material still on them. A FIFO must not stall
  // the walk, and a link swapped in is never written through.
  UniqueFd fd =
      open_file(name, {.flags = O_WRONLY | O_NONBLOCK, .options = kRegularOnly | kNoLinks, .at = dir_fd});
  // The caller often removes the file next; zero_contents has the zeros on storage first.
  return fd && zero_contents(fd.get()) && fd.close() == 0;
}

bool zero_fixed(const char *absolute) noexcept {
  const char *leaf = nullptr;
  UniqueFd dir = open_fixed_parent(absolute, &leaf);
  if (!dir) return errno == ENOENT;
  return zero_file_at(dir.get(), leaf) || errno == ENOENT;
}

bool wipe_and_remove_fixed(const char *absolute) noexcept {
  const bool zeroed = zero_fixed(absolute);
  return remove_fixed(absolute) && zeroed;
}

}  // namespace fips

extern "C" int fips_zero_file(const char *path) noexcept {
  if (path == nullptr) return -1;
  return fips::zero_file_at(AT_FDCWD, path) ? 0 : -1;
}
