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
  if (path.empty()) {
    errno = ENOENT;
    return fips::UniqueFd();
  }
  std::size_t start = path.find_first_not_of('/');
  const std::string below = start == std::string::npos ? "." : path.substr(start);
  return fips::open_in_root(unit_root_fd(), below.c_str(), flags, mode);
}

fips::UniqueFd open_regular_in_unit(const std::string &path, int flags, mode_t mode) {
  fips::UniqueFd fd = open_in_unit(path, flags | O_NONBLOCK | O_NOCTTY, mode);
  // Opened for writing without blocking, a FIFO no one reads fails with ENXIO.
  if (!fd && errno == ENXIO) errno = EINVAL;
  if (fd && !fips::is_regular(fd.get())) {
    fd.reset();
    errno = EINVAL;
  }
  // Reads and writes of a regular file never block; the flag only kept the open from hanging.
  if (fd) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string reason(int error) { return error == EINVAL ? "not a regular file" : std::strerror(error); }

namespace {

bool read_whole(const std::string &path, int flags, std::string &text) {
  fips::UniqueFd fd = open_regular_in_unit(path, O_RDONLY | flags);
  if (!fd) return false;
  text.clear();
  char buffer[4096];
  for (;;) {
    ssize_t n = fips::read_some(fd.get(), buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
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
