/* SPDX-License-Identifier: Apache-2.0 */
// The frame of fipsctl: the command line, the chosen unit, and one action per command.
//
// The tool's folders, each calling only those below it in this list:
//   main.cpp     makes the Tool, adds every command group, runs it
//   commands/    one file per command group (add_*_commands), and restart_unit and
//                clear_unit, which two groups share
//   assessment/  what assess-entropy judges and prints, over the SP 800-90B
//                library (sp800_90b/ at the top of the tree)
//   input/       what commands read: keys and groups, secrets, sample files, the
//                bootstrap script
//   frame/       the command line (commands declare their options in command.h; only
//                the frame's .cpp files read CLI11), the command table, completion, the
//                parser's messages, and the unit's state and paths a command is checked against
//   output/      streams.h (standard output, and fail(), the one way to say what went
//                wrong), JSON, progress, the library's lines set aside, the unit's activity
// Outside its folder the tool may include only the public headers (fips/), the util
// layer (util/), the SP 800-90B library (sp800_90b/) and the simulator's interface
// (sim/sim.h names it): its build stops on anything else (check_includes.cmake).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/command.h"
#include "frame/command_traits.h"
#include "output/streams.h"
#include "sim/in_unit.h"

namespace fipsctl {

class Tool {
 public:
  Tool();
  int run(int argc, char **argv);

  // Adds a command whose action runs on the chosen unit (or before it exists). The
  // command must be in the command table (command_traits.h).
  Command &command(const std::string &name, const std::string &description, std::function<int()> action,
                   bool needs_unit = true);
  const std::string &root() const { return root_; }
  // --json: the command prints one JSON object instead of its text.
  bool json() const { return json_; }

 private:
  // The command that the words before it leave no doubt of; none when the line
  // needs every command (help, the completion, a word that is no command).
  const Command *named_command(int argc, char **argv) const;
  // Reads the command line into the options; a status to end with, or none to go on.
  std::optional<int> parse(int argc, char **argv);
  // Runs the chosen command's action under the checks its traits ask for.
  int run_command();
  int run_action();

  std::vector<std::unique_ptr<Command>> commands_;
  std::size_t own_commands_ = 0;  // help and the completion, which come first
  std::string root_ = "./unit";
  bool json_ = false;
  std::string help_topic_;  // the command that `fipsctl help COMMAND` asks about
  std::string completion_shell_;
  const Command *chosen_ = nullptr;
  CLI::App *parser_ = nullptr;         // while run() reads the command line and runs the command
  std::vector<std::string> untabled_;  // commands added that the command table lacks
};

// One line on standard output and success, unless the simulated platform failed
// meanwhile (its mode flags or logs could not be read or written): then that failure.
int succeed(const std::string &line);

// Paths the operator names are on the simulated unit: "/data/etc/x" and
// "data/etc/x" both name <unit>/data/etc/x, resolved inside the unit (links
// too), so no command of this tool reaches the host's own files.
//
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
void add_single_test_commands(Tool &tool);
void add_powerup_sequence(Tool &tool);
void add_entropy_commands(Tool &tool);
void add_collection_commands(Tool &tool);
void add_seeding_commands(Tool &tool);
void add_rng_test_commands(Tool &tool);

}  // namespace fipsctl
