// SPDX-License-Identifier: Apache-2.0
// The C calls of fips_sim.h that wrap the simulator's C++ interface.
#include <exception>
#include <string>

#include "sim/config_db.h"
#include "sim/sim.h"

extern "C" int sim_init_unit(const char *dir) {
  if (dir == nullptr) {
    sim::set_error("no directory named for the unit");
    return -1;
  }
  std::string error;
  if (!sim::init_unit(dir, error)) {
    sim::set_error(error);
    return -1;
  }
  return 0;
}

extern "C" int sim_restart(void) {
  if (sim::unit_dir().empty()) {
    sim::set_error("no simulated unit chosen (sim_set_unit)");
    return -1;
  }
  try {
    if (sim::restart()) return 0;
    // What failed underneath (the flags, an interface, the record) was recorded there.
    const std::string &failure = sim::platform_failure();
    sim::set_error(failure.empty() ? "the restart failed" : failure);
    return -1;
  } catch (const std::exception &e) {
    sim::set_error(e.what());
    return -1;
  }
}
