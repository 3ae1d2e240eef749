// SPDX-License-Identifier: Apache-2.0
// Look-ahead into a configuration file of the unit for its fips settings.
// The file is on the simulated unit, like every path of this tool.
#include <sys/stat.h>

#include <memory>

#include "fips/fips.h"
#include "frame/tool.h"
#include "sim/sim.h"

namespace fipsctl {
namespace {

// The library answers -1 for a file it cannot read as for the answer itself:
// the file is opened here first, so that a failure is reported with its reason.
bool readable(const std::string &file, const std::string &verb) {
  fips::UniqueFd fd = open_regular_file(file);
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size == 0) {
    fail("cannot " + verb + " " + file + ": it is empty");
    return false;
  }
  return true;
}

}  // namespace

void add_lookahead_commands(Tool &tool) {
  auto file = std::make_shared<std::string>();
  Command &now =
      tool.command("lookahead", "Compare a configuration file's fips-cc status with the unit's mode", [file] {
        std::optional<sim::UnitName> name = regular_file(*file, "read");
        if (!name || !readable(*file, "read")) return static_cast<int>(kFailure);
        std::optional<sim::Flags> flags = sim::read_flags();
        if (!flags) return fail(sim::platform_failure());
        const char *unit = flags->fips_cc != 0 ? "on" : "off";
        if (fips_status_lookahead(name->c_str()) != 0)
          return fail(*file + ": its fips-cc status is " + (flags->fips_cc != 0 ? "off" : "on") +
                      ", the unit's FIPS-CC mode is " + unit);
        return succeed(*file + ": its fips-cc status is " + unit + ", as the unit's FIPS-CC mode");
      });
  now.summary("Compare a file's fips-cc status with the unit's");
  now.add_option("file", *file, "Configuration file on the unit, such as /data/etc/system.fips.cfg")
      .required()
      .unit_file();

  auto old_file = std::make_shared<std::string>();
  Command &v53 = tool.command(
      "lookahead-v53", "Tell whether a file's older \"config system fips\" block switches the mode on",
      [old_file] {
        std::optional<sim::UnitName> name = regular_file(*old_file, "read");
        if (!name || !readable(*old_file, "read")) return static_cast<int>(kFailure);
        if (fips_status_lookahead_v53(name->c_str()) != 0)
          return fail(*old_file + ": its \"config system fips\" block switches the mode on");
        return succeed(*old_file + ": no older fips block switches the mode on");
      });
  v53.summary("Check a file's older \"config system fips\" block");
  v53.add_option("file", *old_file, "Configuration file on the unit").required().unit_file();
}

}  // namespace fipsctl
