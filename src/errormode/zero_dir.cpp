// Zeroization of a directory tree: every file zeroed, nothing removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "errormode/zeroize.h"
#include "fips/errormode.h"
#include "util/handles.h"

namespace fips {
namespace {

bool is_dot_or_dotdot(const char *name) noexcept {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Walks by descriptor, so no name is ever cut to fit a buffer, and never
// descends through a symbolic link, so the walk stays in the tree and ends.
void zero_entries(Dir &dir) noexcept {
  int dir_fd = ::dirfd(dir.get());
  while (const dirent *entry = ::readdir(dir.get())) {
    if (is_dot_or_dotdot(entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;
    if (!S_ISDIR(st.st_mode)) {
      zero_file_at(dir_fd, entry->d_name);
      continue;
    }
    int sub_fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub_fd < 0) continue;
    Dir sub(::fdopendir(sub_fd));
    if (!sub) {
      ::close(sub_fd);
      continue;
    }
    zero_entries(sub);
  }
}

}  // namespace
}  // namespace fips

extern "C" int fips_zero_dir(const char *path) noexcept {
  fips::Dir dir = fips::Dir::open(path);
  if (!dir) return -1;
  fips::zero_entries(dir);
  return 0;
}
