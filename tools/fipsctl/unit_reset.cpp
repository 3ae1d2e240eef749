/*
 * Empties a unit's directory in two stages: clear_unit first judges all the top-level names, and
 * only then has remove_entry delete them one by one, so a refusal leaves the directory as it was.
 * The deletion works depth first from open directory descriptors, and the path strings it carries
 * serve only the error messages. The device number of the top directory is handed down through the
 * recursion to stop at mount points. The directory itself stays, empty.
 */
#include "tools/fipsctl/unit_reset.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "src/util/handles.h"
#include "src/util/io.h"

namespace fipsctl {
namespace {

// What `init` puts in a unit's directory is all that --force may take away.
bool is_unit_entry(const std::string &name) {
  for (const char *entry : sim::kUnitEntries) {
    if (name == entry) return true;
  }
  return false;
}

// Opens "." anew because the directory stream owns and closes its descriptor, while the caller
// still needs dir_fd to remove what is listed. The names are collected before any removal, so that
// deleting cannot disturb the reading.
std::vector<std::string> entries(int dir_fd) {
  std::vector<std::string> names;
  fips::Dir dir = fips::adopt_dir(fips::UniqueFd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!dir) return names;
  while (const dirent *entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Removes `name` below `parent`; a directory with all it holds, on the same device only.
bool remove_entry(int parent, const std::string &name, dev_t device, std::string &path, std::string &error) {
  struct stat st {};
  // Without AT_SYMLINK_NOFOLLOW a link to a directory would pass for a directory; this way the
  // link itself is unlinked below.
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // An entry that has already gone counts as removed.
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    if (st.st_dev != device) {
      error = path + ": another file system is mounted there";
      return false;
    }
    fips::UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    // The contents go first, since AT_REMOVEDIR below removes only an empty directory.
    for (const std::string &inner : entries(dir.get())) {
      std::string inner_path = path;
      inner_path.append("/").append(inner);
      if (!remove_entry(dir.get(), inner, device, inner_path, error)) return false;
    }
  }
  if (::unlinkat(parent, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool clear_unit(const std::string &dir, std::string &error) {
  fips::UniqueFd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) {
    // Nothing there yet: nothing to take away.
    if (errno == ENOENT) return true;
    error = "cannot open " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {
  }, sim_dir{};
  if (::fstat(root.get(), &st) != 0) {
    error = "cannot open " + dir + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names = entries(root.get());
  // An empty directory needs no clearing, so it passes without the sim directory asked for next.
  if (names.empty()) return true;
  if (::fstatat(root.get(), sim::kStateDir, &sim_dir, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(sim_dir.st_mode)) {
    error = "cannot recreate a unit in " + dir + ": it holds no unit (no sim directory)";
    return false;
  }
  // Only top-level names are compared; whatever lies deeper goes with its entry.
  for (const std::string &name : names) {
    if (!is_unit_entry(name)) {
      error = "cannot recreate a unit in ";
      error.append(dir).append(": ").append(name).append(" is no part of a unit");
      return false;
    }
  }
  // The first failure ends the loop, and entries removed before it stay removed.
  for (const std::string &name : names) {
    std::string path = dir;
    path.append("/").append(name);
    if (!remove_entry(root.get(), name, st.st_dev, path, error)) {
      error.insert(0, "cannot remove ");
      return false;
    }
  }
  return true;
}

}  // namespace fipsctl
