// SPDX-License-Identifier: Apache-2.0
#include "commands/restart_unit.h"

#include <optional>
#include <string>

#include "frame/tool.h"
#include "frame/unit_state.h"
#include "sim/sim.h"

namespace fipsctl {

int restart_unit() {
  std::optional<sim::Flags> flags;
  if (!sim::restart() || !(flags = sim::read_flags())) return fail(sim::platform_failure());
  // The restart is done only when the unit reads as up again: a record of it that
  // the effects log does not show leaves every later command refused.
  const bool down = unit_shut_down();
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  if (down)
    return fail("restart: the unit still reads as shut down: " + sim::unit_path(sim::kEffectsLog) +
                " shows no restart after its shutdown");
  // The unit has restarted whatever it came up with: that is said first.
  const int status =
      succeed(std::string("unit restarted; FIPS-CC mode ") + (flags->fips_cc != 0 ? "on" : "off"));
  if (status != kSuccess || flags->fips_mode == 0) return status;
  const std::string problem = read_seed_key().problem;
  if (problem.empty()) return status;
  return fail("restart: the unit came up with FIPS mode on but without its seed key: " + problem +
              " (fipsctl enable sets a key, fipsctl disable ends the mode)");
}

}  // namespace fipsctl
