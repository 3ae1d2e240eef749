// SPDX-License-Identifier: Apache-2.0
// The effects log: what the simulated unit's hardware would have done, one line each.
#include <cerrno>

#include "sim/locked_file.h"
#include "sim/sim.h"

namespace sim {

void append_effect(const std::string &effect) {
  if (!append_line(kEffectsLog, effect)) record_failure("cannot write " + unit_path(kEffectsLog), errno);
}

}  // namespace sim
