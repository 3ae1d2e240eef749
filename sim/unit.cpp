// The simulated unit's directory and the files in it.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/host.h"
#include "sim/config_db.h"
#include "sim/sim.h"

namespace sim {
namespace {

std::string &current_unit() {
  static std::string dir;
  return dir;
}

// Until a unit is chosen, every path of the simulator and every fixed path of
// the library lands under a name that cannot exist ("/dev/null" is no
// directory), so nothing reaches the host's own /data or creates files at its root.
constexpr const char *kNoUnit = "/dev/null/no-unit";

const char *unit_root() { return current_unit().empty() ? kNoUnit : current_unit().c_str(); }

std::string &last_error() {
  static std::string error;
  return error;
}

}  // namespace

const std::string &unit_dir() { return current_unit(); }

std::string unit_path(const std::string &relative) { return std::string(unit_root()) + "/" + relative; }

std::vector<std::string> read_lines(const std::string &relative) {
  std::vector<std::string> lines;
  std::ifstream in(unit_path(relative));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void set_error(const std::string &error) { last_error() = error; }

}  // namespace sim

extern "C" int sim_set_unit(const char *dir) {
  try {
    char resolved[PATH_MAX];
    if (dir == nullptr || ::realpath(dir, resolved) == nullptr) {
      sim::set_error(std::string("no simulated unit at ") + (dir ? dir : "(null)"));
      return -1;
    }
    // The machine's own root is never a unit: the library's fixed paths would be the real ones.
    if (std::string(resolved) == "/") {
      sim::set_error("the machine's root directory cannot be a simulated unit");
      return -1;
    }
    struct stat st {};
    std::string state = std::string(resolved) + "/sim";
    if (::stat(state.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      sim::set_error(std::string(dir) + " is not a simulated unit (run init first)");
      return -1;
    }
    sim::current_unit() = resolved;
    std::string error;
    if (!sim::load_config(sim::unit_path("sim/config.conf"), error)) {
      sim::set_error(error);
      return -1;
    }
    sim::load_identity();
    return 0;
  } catch (const std::exception &e) {
    sim::set_error(e.what());
    return -1;
  }
}

extern "C" const char *sim_last_error(void) { return sim::last_error().c_str(); }

extern "C" const char *host_root(void) { return sim::unit_root(); }
