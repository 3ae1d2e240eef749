// SPDX-License-Identifier: Apache-2.0
#include "output/directory_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/handles.h"
#include "util/io.h"

namespace fipsctl {

bool directory_entries(int dir_fd, std::vector<std::string> &names) {
  names.clear();
  fips::Dir dir = fips::adopt_dir(fips::open_file(".", {.flags = O_RDONLY | O_DIRECTORY, .at = dir_fd}));
  if (!dir) return false;
  for (;;) {
    errno = 0;
    const dirent *entry = ::readdir(dir.get());
    if (entry == nullptr) return errno == 0;
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
}

bool remove_tree(int parent, const std::string &name, dev_t device, const std::string &path,
                 std::string &error) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    if (st.st_dev != device) {
      error = path + ": another file system is mounted there";
      return false;
    }
    fips::UniqueFd dir = fips::open_file(
        name.c_str(), {.flags = O_RDONLY | O_DIRECTORY, .options = fips::kNoLinks, .at = parent});
    std::vector<std::string> names;
    if (!dir || !directory_entries(dir.get(), names)) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    for (const std::string &inner : names) {
      std::string inner_path = path;
      inner_path.append("/").append(inner);
      if (!remove_tree(dir.get(), inner, device, inner_path, error)) return false;
    }
  }
  if (::unlinkat(parent, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace fipsctl
