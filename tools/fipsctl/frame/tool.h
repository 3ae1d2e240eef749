/* SPDX-License-Identifier: Apache-2.0 */
// The frame of fipsctl: the command line, the chosen unit, and one action per command.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/command_traits.h"
#include "sim/in_unit.h"

namespace fipsctl {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

class Tool {
 public:
  Tool();
  int run(int argc, char **argv);

  // Adds a command whose action runs on the chosen unit (or before it exists). The
  // command must be in the command table (command_traits.h).
  CLI::App *command(const std::string &name, const std::string &description, std::function<int()> action,
                    bool needs_unit = true);
  const std::string &root() const { return root_; }
  // --json: the command prints one JSON object instead of its text.
  bool json() const { return json_; }

 private:
  // Runs the chosen command's action under the checks its traits ask for.
  int run_command();
  int run_action();

  CLI::App app_;
  std::string root_ = "./unit";
  bool json_ = false;
  std::string help_topic_;  // the command that `fipsctl help COMMAND` asks about
  std::string completion_shell_;
  std::function<int()> action_;
  std::string command_;  // the chosen command's name
  bool needs_unit_ = true;
  std::vector<std::string> untabled_;  // commands added that the command table lacks
};

// One line on standard error; the status to return.
int fail(const std::string &line);
// One line on standard error pointing at the help; the usage error's status.
int usage(const std::string &line);
// One line on standard output and success, unless the simulated platform failed
// meanwhile (its mode flags or logs could not be read or written): then that failure.
int succeed(const std::string &line);

// Flushes and closes standard output: output that could not be written is a
// failure of the command, with one line on standard error.
int finish_output(int status);

// Paths the operator names are on the simulated unit: "/data/etc/x" and
// "data/etc/x" both name <unit>/data/etc/x, resolved inside the unit (links
// too), so no command of this tool reaches the host's own files.
//
// A name for the library's path calls; "" when the path cannot be resolved.
// The directory it names stays held until the tool exits.
std::string on_unit(const std::string &path);
// An existing regular file of the unit, for `verb` ("read", "copy"); none, with one
// line on standard error naming the file and why, otherwise.
std::optional<sim::UnitName> regular_file(const std::string &path, const std::string &verb);
// A file to write: a regular file of the unit or a name that is still free.
std::optional<sim::UnitName> target_file(const std::string &path, const std::string &verb);
// Opens a regular file of the unit for reading; -1 (closed), with one line on
// standard error, when it is missing or anything but a regular file.
fips::UniqueFd open_regular_file(const std::string &path);

void add_mode_commands(Tool &tool);
void add_status_commands(Tool &tool);
void add_zeroization_commands(Tool &tool);
void add_errormode_commands(Tool &tool);
void add_encoding_commands(Tool &tool);
void add_lookahead_commands(Tool &tool);
void add_integrity_commands(Tool &tool);
void add_selftest_commands(Tool &tool);
void add_selftest_sequence(Tool &tool);
void add_entropy_commands(Tool &tool);
void add_collection_commands(Tool &tool);
void add_seeding_commands(Tool &tool);
void add_rng_test_commands(Tool &tool);

}  // namespace fipsctl
