// SPDX-License-Identifier: Apache-2.0
#include "sim/in_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "sim/sim.h"
#include "util/io.h"

namespace sim {
namespace {

// As the kernel allows in one path walk: a chain of links longer than this is a loop.
constexpr int kMaxLinks = 40;

std::string proc_name(int fd, const std::string &leaf) {
  return "/proc/self/fd/" + std::to_string(fd) + "/" + leaf;
}

bool names_a_directory(const std::string &leaf) { return leaf.empty() || leaf == "." || leaf == ".."; }

}  // namespace

fips::UniqueFd open_in_unit(const std::string &path, int flags, mode_t mode) {
  return fips::open_file(path.c_str(),
                         {.flags = flags, .mode = mode, .options = fips::kInRoot, .at = unit_root_fd()});
}

namespace {

// The simulator's messages say "not a regular file" (EINVAL) for whatever was
// opened and found to be none, a directory too, and for a FIFO no one reads
// (ENXIO). A directory the kernel will not open as asked (for writing, to
// create or to truncate) keeps its own reason, "Is a directory".
fips::UniqueFd open_regular(const std::string &path, const fips::OpenHow &how) {
  fips::UniqueFd fd = fips::open_file(path.c_str(), how);
  const bool opens_a_directory = (how.flags & (O_ACCMODE | O_CREAT | O_TRUNC)) == O_RDONLY;
  if (!fd && (errno == ENXIO || (errno == EISDIR && opens_a_directory))) errno = EINVAL;
  return fd;
}

}  // namespace

fips::UniqueFd open_regular_in_unit(const std::string &path, int flags, mode_t mode) {
  return open_regular(
      path,
      {.flags = flags, .mode = mode, .options = fips::kInRoot | fips::kRegularOnly, .at = unit_root_fd()});
}

fips::UniqueFd open_regular_at(int dir, const std::string &name, int flags, mode_t mode) {
  return open_regular(
      name, {.flags = flags, .mode = mode, .options = fips::kRegularOnly | fips::kNoLinks, .at = dir});
}

std::string reason(int error) { return error == EINVAL ? "not a regular file" : std::strerror(error); }

namespace {

bool read_whole(const std::string &path, int flags, std::string &text) {
  fips::UniqueFd fd = open_regular_in_unit(path, O_RDONLY | flags);
  return fd && fips::read_all(fd.get(), text);
}

}  // namespace

bool read_unit_file(const std::string &path, std::string &text) { return read_whole(path, 0, text); }

bool read_own_file(const std::string &path, std::string &text) { return read_whole(path, O_NOFOLLOW, text); }

UnitName UnitName::resolve(const std::string &path, bool follow) {
  UnitName name;
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::size_t slash = current.find_last_of('/');
    std::string leaf = slash == std::string::npos ? current : current.substr(slash + 1);
    // "." and ".." through the held directory would step out of the root's view: the
    // kernel walks ".." of /proc/self/fd/<dir> to the real parent. Resolve those whole.
    if (names_a_directory(leaf)) return directory(current);
    std::string parent = slash == std::string::npos ? "." : current.substr(0, slash + 1);
    name.dir_ = open_in_unit(parent, O_PATH | O_DIRECTORY);
    if (!name.dir_) {
      name.error_ = errno;
      return name;
    }
    struct stat st {};
    if (!follow || ::fstatat(name.dir_.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode)) {
      name.leaf_ = leaf;
      name.name_ = proc_name(name.dir_.get(), leaf);
      return name;
    }
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(name.dir_.get(), leaf.c_str(), target, sizeof target - 1);
    if (n < 0) {
      name.error_ = errno;
      return name;
    }
    target[n] = '\0';
    // An absolute target starts again at the unit's top, a relative one beside the link.
    current = target[0] == '/' ? std::string(target) : parent + target;
  }
  name.dir_.reset();
  name.error_ = ELOOP;
  return name;
}

UnitName UnitName::directory(const std::string &path) {
  UnitName name;
  name.dir_ = open_in_unit(path, O_PATH | O_DIRECTORY);
  if (!name.dir_) {
    name.error_ = errno;
    return name;
  }
  name.leaf_ = ".";
  name.name_ = proc_name(name.dir_.get(), name.leaf_);
  return name;
}

UnitName UnitName::from_library(const char *path, bool follow) {
  if (path == nullptr) return UnitName();
  const std::string prefix = unit_dir() + "/";
  if (!unit_dir().empty() && std::strncmp(path, prefix.c_str(), prefix.size()) == 0)
    return resolve(path + prefix.size() - 1, follow);
  UnitName name;
  name.name_ = path;
  return name;
}

bool UnitName::status(struct stat &st) const {
  if (!dir_) {
    // A name used as it is.
    return !name_.empty() && ::lstat(name_.c_str(), &st) == 0;
  }
  return ::fstatat(dir_.get(), leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace sim
