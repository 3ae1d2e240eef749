// SPDX-License-Identifier: Apache-2.0
#include "commands/clear_unit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "output/directory_tree.h"
#include "sim/sim.h"
#include "util/io.h"

namespace fipsctl {
namespace {

// What `init` puts in a unit's directory is all that --force may take away.
bool is_unit_entry(const std::string &name) {
  for (const char *entry : sim::kUnitEntries) {
    if (name == entry) return true;
  }
  return false;
}

bool is_directory(int dir, const char *name) {
  struct stat st {};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Whether the names hold the mark of a stopped making, as a regular file (anything
// else of that name is no part of a unit).
bool is_mark(int dir, const std::vector<std::string> &names) {
  struct stat st {};
  for (const std::string &name : names) {
    if (name == sim::kUnfinishedMark)
      return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  }
  return false;
}

}  // namespace

bool clear_unit(const std::string &dir, std::string &error) {
  fips::UniqueFd root = fips::open_file(dir.c_str(), {.flags = O_RDONLY | O_DIRECTORY});
  if (!root) {
    // Nothing there yet: nothing to take away.
    if (errno == ENOENT) return true;
    error = "cannot open " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::vector<std::string> names;
  if (::fstat(root.get(), &st) != 0 || !directory_entries(root.get(), names)) {
    error = "cannot read " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (names.empty()) return true;
  // A unit, or what a stopped making or recreation left of one: nothing else is taken.
  const bool unfinished = is_mark(root.get(), names);
  if (!unfinished && !is_directory(root.get(), sim::kStateDir)) {
    error = "cannot recreate a unit in " + dir + ": it holds no unit (no sim directory)";
    return false;
  }
  for (const std::string &name : names) {
    if (!is_unit_entry(name) && name != sim::kUnfinishedMark) {
      error = "cannot recreate a unit in ";
      error.append(dir).append(": ").append(name).append(" is no part of a unit");
      return false;
    }
  }
  // Marked before the first entry goes, so that a recreation stopped at any point is
  // recognised and taken up again; the making of the new unit removes the mark.
  if (!unfinished && !sim::mark_unfinished(root.get())) {
    error = "cannot recreate a unit in " + dir + ": cannot write " + sim::kUnfinishedMark + ": " +
            std::strerror(errno);
    return false;
  }
  for (const std::string &name : names) {
    if (name == sim::kUnfinishedMark) continue;
    std::string path = dir;
    path.append("/").append(name);
    if (!remove_tree(root.get(), name, st.st_dev, path, error)) {
      error.insert(0, "cannot remove ");
      return false;
    }
  }
  return true;
}

}  // namespace fipsctl
