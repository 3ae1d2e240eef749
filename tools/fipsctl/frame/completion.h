/* SPDX-License-Identifier: Apache-2.0 */
// Bash completion written from the tool's own command table, so that it names
// every command and option the tool has, and nothing it has not.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace fipsctl {

// The completion script for bash: commands, each command's options, and the
// options that take a value (their value is left to bash's file completion).
std::string bash_completion(const CLI::App &app);

}  // namespace fipsctl
