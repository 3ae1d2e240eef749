// SPDX-License-Identifier: Apache-2.0
// The simulated unit's directory and the files in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "sim/config_db.h"
#include "sim/in_unit.h"
#include "sim/sim.h"
#include "util/io.h"

namespace sim {
namespace {

std::string &current_unit() {
  static std::string dir;
  return dir;
}

fips::UniqueFd &root_fd() {
  static fips::UniqueFd fd;
  return fd;
}

// Until a unit is chosen, every path of the simulator and every fixed path of
// the library lands under a name that cannot exist ("/dev/null" is no
// directory), so nothing reaches the host's own /data or creates files at its root.
constexpr const char *kNoUnit = "/dev/null/no-unit";

// A program that never chooses a unit (a daemon linked unchanged) takes the one
// LIBFIPS_SIM_UNIT names, at its first need of one; a unit it cannot use is said
// once on standard error, and every path then lands nowhere as without a unit.
void choose_unit_from_environment() {
  static bool tried = false;
  if (tried || !current_unit().empty()) return;
  tried = true;
  const char *dir = std::getenv("LIBFIPS_SIM_UNIT");
  // Every call would fail without a word: the one line says why.
  if (dir == nullptr || dir[0] == '\0') {
    std::fputs(
        "libfips-sim: no simulated unit: LIBFIPS_SIM_UNIT names none and none was chosen (sim_set_unit)\n",
        stderr);
    return;
  }
  if (sim_set_unit(dir) != 0) std::fprintf(stderr, "libfips-sim: LIBFIPS_SIM_UNIT: %s\n", sim_last_error());
}

std::string &first_failure() {
  static std::string failure;
  return failure;
}

}  // namespace

const std::string &unit_dir() {
  choose_unit_from_environment();
  return current_unit();
}

const char *unit_root() {
  choose_unit_from_environment();
  return current_unit().empty() ? kNoUnit : current_unit().c_str();
}

int unit_root_fd() {
  choose_unit_from_environment();
  return root_fd().get();
}

std::string unit_path(const std::string &relative) { return std::string(unit_root()) + "/" + relative; }

void record_failure(const std::string &what, int error) {
  if (first_failure().empty()) first_failure() = what + (error != 0 ? ": " + reason(error) : "");
}

const std::string &platform_failure() { return first_failure(); }

}  // namespace sim

namespace sim {
namespace {

// The unit's directory, held open; empty with `error` set when `dir` holds no unit.
fips::UniqueFd open_unit(const std::string &dir, std::string &resolved, std::string &error) {
  char path[PATH_MAX];
  if (dir.empty() || ::realpath(dir.c_str(), path) == nullptr) {
    error = "no simulated unit at " + dir;
    return fips::UniqueFd();
  }
  // The machine's own root is never a unit: the library's fixed paths would be the real ones.
  if (fips::is_machine_root(path)) {
    error = "the machine's root directory cannot be a simulated unit";
    return fips::UniqueFd();
  }
  fips::UniqueFd root = fips::open_file(path, {.flags = O_PATH | O_DIRECTORY});
  struct stat st {};
  if (!root || ::fstatat(root.get(), kStateDir, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
    error = dir + " is not a simulated unit (run init first)";
    return fips::UniqueFd();
  }
  resolved = path;
  return root;
}

}  // namespace

bool choose_unit(const std::string &dir, bool unfinished_too, std::string &error) {
  std::string resolved;
  fips::UniqueFd root = open_unit(dir, resolved, error);
  if (!root) return false;
  if (!unfinished_too && holds_unfinished_mark(root.get())) {
    error = dir + " holds an unfinished unit, whose making was stopped (init --force makes it anew)";
    return false;
  }
  // The state directory alone is no unit (an empty sim/ would run the library on
  // flags that read as the strictest state, and take its logs): its mode flags are there.
  struct stat st {};
  if (!unfinished_too && ::fstatat(root.get(), kFlagsFile, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    error = dir + " is not a simulated unit (run init first)";
    return false;
  }
  current_unit() = resolved;
  root_fd() = std::move(root);
  first_failure().clear();
  return load_config(kConfigFile, error) && load_identity(error);
}

}  // namespace sim
