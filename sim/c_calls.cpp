// SPDX-License-Identifier: Apache-2.0
// The C calls of fips_sim.h, all of them: each wraps the simulator's C++
// interface and keeps its failure's reason for sim_last_error().
#include <exception>
#include <string>

#include "sim/sim.h"

namespace {

std::string &last_error() {
  static std::string error;
  return error;
}

void set_error(const std::string &error) { last_error() = error; }

}  // namespace

extern "C" int sim_init_unit(const char *dir) {
  if (dir == nullptr) {
    set_error("no directory named for the unit");
    return -1;
  }
  std::string error;
  if (!sim::init_unit(dir, error)) {
    set_error(error);
    return -1;
  }
  return 0;
}

extern "C" int sim_set_unit(const char *dir) {
  try {
    std::string error = "no simulated unit at (null)";
    if (dir != nullptr && sim::choose_unit(dir, false, error)) return 0;
    set_error(error);
    return -1;
  } catch (const std::exception &e) {
    set_error(e.what());
    return -1;
  }
}

extern "C" int sim_restart(void) {
  if (sim::unit_dir().empty()) {
    set_error("no simulated unit chosen (sim_set_unit)");
    return -1;
  }
  try {
    if (sim::restart()) return 0;
    // What failed underneath (the flags, an interface, the record) was recorded there.
    const std::string &failure = sim::platform_failure();
    set_error(failure.empty() ? "the restart failed" : failure);
    return -1;
  } catch (const std::exception &e) {
    set_error(e.what());
    return -1;
  }
}

extern "C" const char *sim_last_error(void) { return last_error().c_str(); }
