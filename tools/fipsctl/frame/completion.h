/* SPDX-License-Identifier: Apache-2.0 */
// Bash completion written from the commands' own declarations, so that it names
// every command and option the tool has, and nothing it has not.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/command.h"

namespace fipsctl {

// The completion script for bash: the commands; each command's options (--json
// where it has a JSON form, --version before any command); the values an option
// or an argument takes: its words, the unit's files or directories (under the
// --root given), host directories for --root.
std::string bash_completion(const std::vector<std::unique_ptr<Command>> &commands);

}  // namespace fipsctl
