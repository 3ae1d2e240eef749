/* SPDX-License-Identifier: Apache-2.0 */
// What every benchmark driver does first: bind the platform to a simulated unit.
#pragma once

#include <cstdio>

#include "sim/sim.h"

inline bool bind_unit(const char *dir) {
  if (sim_set_unit(dir) == 0) return true;
  std::fprintf(stderr, "cannot use the unit %s: %s\n", dir, sim_last_error());
  return false;
}
