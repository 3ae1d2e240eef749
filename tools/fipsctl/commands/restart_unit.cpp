// SPDX-License-Identifier: Apache-2.0
#include "commands/restart_unit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "frame/tool.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"

namespace fipsctl {
namespace {

// What is wrong with the seed key of a unit in FIPS mode; "" when it is there.
std::string seed_key_problem() {
  const std::string file = fips::kSeedFile;
  fips::UniqueFd fd = sim::open_regular_in_unit(file, O_RDONLY);
  struct stat st {};
  if (!fd) return errno == ENOENT ? file + " is missing" : file + " cannot be read: " + sim::reason(errno);
  if (::fstat(fd.get(), &st) != 0) return file + " cannot be read: " + sim::reason(errno);
  return st.st_size == 0 ? file + " is empty" : "";
}

}  // namespace

int restart_unit() {
  std::optional<sim::Flags> flags;
  if (!sim::restart() || !(flags = sim::read_flags())) return fail(sim::platform_failure());
  // The unit has restarted whatever it came up with: that is said first.
  const int status =
      succeed(std::string("unit restarted; FIPS-CC mode ") + (flags->fips_cc != 0 ? "on" : "off"));
  if (status != kSuccess || flags->fips_mode == 0) return status;
  const std::string problem = seed_key_problem();
  if (problem.empty()) return status;
  return fail("restart: the unit came up with FIPS mode on but without its seed key: " + problem +
              " (fipsctl enable sets a key, fipsctl disable ends the mode)");
}

}  // namespace fipsctl
