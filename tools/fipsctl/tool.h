// The frame of fipsctl: the command line, the chosen unit, and one action per command.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace fipsctl {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

class Tool {
 public:
  Tool();
  int run(int argc, char **argv);

  // Adds a command whose action runs on the chosen unit (or before it exists).
  CLI::App *command(const std::string &name, const std::string &description, std::function<int()> action,
                    bool needs_unit = true);
  const std::string &root() const { return root_; }

 private:
  CLI::App app_;
  std::string root_ = "./unit";
  std::function<int()> action_;
  bool needs_unit_ = true;
};

// One line on standard error; the status to return.
int fail(const std::string &line);

// A path on the simulated unit: "/data/etc/x" and "data/etc/x" both name <unit>/data/etc/x,
// so no command of this tool reaches the host's own files. A path with a ".." step gives "".
std::string on_unit(const std::string &path);

void add_mode_commands(Tool &tool);
void add_status_commands(Tool &tool);
void add_zeroization_commands(Tool &tool);
void add_errormode_commands(Tool &tool);
void add_encoding_commands(Tool &tool);
void add_lookahead_commands(Tool &tool);
void add_integrity_commands(Tool &tool);
void add_selftest_commands(Tool &tool);

}  // namespace fipsctl
