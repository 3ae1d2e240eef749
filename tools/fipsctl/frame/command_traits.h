/* SPDX-License-Identifier: Apache-2.0 */
// What the frame must know of each command before it runs it: whether it has a
// JSON form, whether it changes the unit (and so holds the unit's lock), and
// whether it still runs on a unit the error mode shut down. Every command is in
// the table; the tool refuses to run when one is missing, so none slips through.
#pragma once

#include <string_view>

namespace fipsctl {

struct CommandTraits {
  std::string_view name;
  bool json;            // --json prints one JSON object
  bool holds_unit;      // changes the unit or claims its token: one such command at a time
  bool when_shut_down;  // runs on a shut-down unit (only reports, reads a file, or brings it back)
};

// The command's traits; none for a command the table does not know.
const CommandTraits *command_traits(std::string_view name);

}  // namespace fipsctl
