// SPDX-License-Identifier: Apache-2.0
// Removal of the SSH authorized-keys files.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fips/errormode.h"
#include "util/fixed_paths.h"
#include "util/handles.h"
#include "util/io.h"

namespace {

using fips::kSshAuthorizedKeys;
using fips::kSshDir;

// remove(3) relative to the directory: a file, or else an empty directory.
void remove_at(int dir_fd, const char *name) noexcept {
  if (::unlinkat(dir_fd, name, 0) != 0 && errno == EISDIR) ::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

}  // namespace

extern "C" int remove_all_ssh_key_fips(void) noexcept {
  // Resolved inside the unit, so a link there cannot lead to another
  // machine's keys; a directory that is not there at all is nothing to do.
  fips::UniqueFd fd =
      fips::open_file(kSshDir, {.flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK, .options = fips::kFixedPath});
  if (!fd) return errno == ENOENT ? 0 : -1;
  fips::Dir dir = fips::adopt_dir(std::move(fd));
  if (!dir) return -1;
  // Names are removed relative to the open directory, so a long name is
  // removed whole rather than looked up cut short.
  while (const dirent *entry = ::readdir(dir.get())) {
    if (std::strstr(entry->d_name, kSshAuthorizedKeys) != nullptr)
      remove_at(::dirfd(dir.get()), entry->d_name);
  }
  return 0;
}
