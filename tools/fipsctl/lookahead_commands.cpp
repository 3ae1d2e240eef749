// Look-ahead into a configuration file of the unit for its fips settings.
// The file is on the simulated unit, like every path of this tool.
#include <iostream>
#include <memory>

#include "fips/fips.h"
#include "tools/fipsctl/tool.h"

namespace fipsctl {

// Registers two commands that each resolve the operator's path to a regular file of the unit, pass
// the resolved name to a library look-ahead and turn its zero or nonzero answer into a message and
// exit status. The parser fills the path strings first, and the callbacks read them when their
// command runs.
void add_lookahead_commands(Tool &tool) {
  // Shared ownership keeps the string alive after this function returns, for both the parser and
  // the callback.
  auto file = std::make_shared<std::string>();
  CLI::App *now =
      tool.command("lookahead", "Compare a configuration file's fips-cc status with the unit's mode", [file] {
        std::optional<sim::UnitName> name = regular_file(*file, "read");
        // The cast gives every return of the lambda the same type, which return type deduction
        // requires.
        if (!name) return static_cast<int>(kFailure);
        if (fips_status_lookahead(name->c_str()) != 0)
          return fail(*file + ": fips-cc status differs from the unit's mode, or the file cannot be read");
        return succeed(*file + ": fips-cc status matches the unit's mode");
      });
  now->add_option("file", *file, "Configuration file on the unit, such as /data/etc/system.fips.cfg")
      ->required();

  auto old_file = std::make_shared<std::string>();
  CLI::App *v53 = tool.command(
      "lookahead-v53", "Tell whether a file's older \"config system fips\" block switches the mode on",
      [old_file] {
        std::optional<sim::UnitName> name = regular_file(*old_file, "read");
        if (!name) return static_cast<int>(kFailure);
        if (fips_status_lookahead_v53(name->c_str()) != 0)
          return fail(*old_file +
                      ": its \"config system fips\" block switches the mode on, or the file cannot be read");
        return succeed(*old_file + ": no older fips block switches the mode on");
      });
  v53->add_option("file", *old_file, "Configuration file on the unit")->required();
}

}  // namespace fipsctl
