// SPDX-License-Identifier: Apache-2.0
// Zeroization of a directory tree: every file zeroed, nothing removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "errormode/zeroize.h"
#include "fips/errormode.h"
#include "util/handles.h"
#include "util/io.h"

namespace fips {
namespace {

bool is_dot_or_dotdot(const char *name) noexcept {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Walks by descriptor, so no name is ever cut to fit a buffer, and never
// descends through a symbolic link, so the walk stays in the tree and ends.
// Goes on past a failure, so that as much as can be is zeroed, and says
// whether every file with content was zeroed.
bool zero_entries(Dir &dir) noexcept {
  bool all = true;
  int dir_fd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent *entry = ::readdir(dir.get());
    if (entry == nullptr) return errno == 0 && all;
    if (is_dot_or_dotdot(entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry gone since the listing held nothing left to zero.
      if (errno != ENOENT) all = false;
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      if (!zero_file_at(dir_fd, entry->d_name) && errno != ENOENT) all = false;
      continue;
    }
    // Links are never followed; FIFOs, sockets and devices hold no content of the tree.
    if (!S_ISDIR(st.st_mode)) continue;
    Dir sub = adopt_dir(open_file(
        entry->d_name, {.flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK, .options = kNoLinks, .at = dir_fd}));
    if (!sub || !zero_entries(sub)) all = false;
  }
}

}  // namespace
}  // namespace fips

extern "C" int fips_zero_dir(const char *path) noexcept {
  fips::Dir dir = fips::adopt_dir(fips::open_file(path, {.flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK}));
  if (!dir) return -1;
  return fips::zero_entries(dir) ? 0 : -1;
}
