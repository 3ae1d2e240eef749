// SPDX-License-Identifier: Apache-2.0
// Console, interface, error-mode and reboot commands. On the simulated unit
// nothing reaches the host: the console is <unit>/dev/console, and interface
// changes, the shutdown and the reboot steps go to <unit>/sim/effects.log.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "fips/fips.h"
#include "frame/tool.h"
#include "sim/in_unit.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"

namespace fipsctl {
namespace {

struct ErrorModeOptions {
  std::string reason;
  std::optional<std::string> text;
};

// A reason by name or by number; any number is passed on as it is.
std::optional<int> parse_reason(const std::string &reason) {
  if (reason == "diagnose") return FIPS_ERROR_REASON_DIAGNOSE;
  if (reason == "self-test") return FIPS_ERROR_REASON_SELF_TEST;
  if (reason == "configure-file") return FIPS_ERROR_REASON_CONFIGURE_FILE;
  try {
    std::size_t used = 0;
    int value = std::stoi(reason, &used);
    if (used == reason.size()) return value;
  } catch (const std::exception &) {
  }
  return std::nullopt;
}

// The interfaces' states, unless the platform failed to record a change (or to log it).
int print_interfaces() {
  std::string line = "interfaces:";
  for (const auto &[name, up] : sim::interface_states()) line += " " + name + (up ? " up" : " down");
  return succeed(line);
}

// The console is a plain file of the unit: anything else there (a FIFO would
// hang the message) is refused before the library opens it.
// The size of the unit's console file; 0 before anything was written to it.
off_t console_size() {
  fips::UniqueFd fd = sim::open_regular_in_unit(fips::kConsole, O_RDONLY);
  struct stat st {};
  return fd && ::fstat(fd.get(), &st) == 0 ? st.st_size : 0;
}

int write_console(const std::string &text) {
  if (!regular_file(fips::kConsole, "write the console")) return kFailure;
  const off_t before = console_size();
  fipsmsg("%s\n", text.c_str());
  // The library reports nothing: only a console that grew by the line has it.
  if (console_size() < before + static_cast<off_t>(text.size() + 1))
    return fail(std::string("the line did not reach the unit's console ") + fips::kConsole);
  return kSuccess;
}

int interfaces(const std::string &action) {
  if (action == "down")
    fips_bring_interfaces_down();
  else if (action == "restore")
    fips_restore_interfaces();
  else if (action == "down-all")
    fips_bring_interfaces_down_by_system();
  else
    fips_bring_interfaces_up_by_system();
  return print_interfaces();
}

int error_mode(const ErrorModeOptions &options) {
  // The parser has checked the reason.
  std::optional<int> reason = parse_reason(options.reason);
  if (!reason) return usage("error-mode: " + options.reason + " is not a reason");
  flush_output();
  fips_goto_error_mode(*reason, options.text ? options.text->c_str() : nullptr);
  // The simulator's shutdown ends the wait that a real unit ends by power cycle.
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  print("the unit is in error mode: interfaces down, shutdown recorded\n");
  return print_interfaces();
}

int simulated_reboot(const std::optional<std::string> &prompt) {
  if (prompt && fips_reboot_comfirm(prompt->c_str()) != 0) return fail("cannot read the confirming key");
  print("rebooting the unit (see sim/effects.log)\n");
  // The library ends this process with status 0 once the reboot steps are
  // recorded, as the machine would stop: output that could not be written still
  // makes it a failure, as for every other command.
  std::atexit([] {
    if (finish_output(kSuccess) != kSuccess) std::_Exit(kFailure);
  });
  fips_do_reboot();
}

}  // namespace

void add_errormode_commands(Tool &tool) {
  auto text = std::make_shared<std::string>();
  Command &console =
      tool.command("console", "Write a line to the unit's console", [text] { return write_console(*text); });
  console.add_option("text", *text, "The line").required();

  auto to_console = std::make_shared<bool>(false);
  auto separator = std::make_shared<std::optional<std::string>>();
  Command &stack = tool.command("stack", "Print the tool's call stack on one line", [to_console, separator] {
    const char *sep = *separator ? (*separator)->c_str() : nullptr;
    // Standard output is flushed and checked with the rest when the tool ends.
    oneline_stack(*to_console ? nullptr : stdout, sep);
    return static_cast<int>(kSuccess);
  });
  stack.add_flag("--console", *to_console, "To the unit's console rather than standard output");
  stack.add_option("--separator", *separator, "Text between frames (default \", \")");

  auto action = std::make_shared<std::string>();
  Command &intf = tool.command(
      "interfaces",
      "Configured interfaces: down (all) or restore (those configured up); system devices but the loopback: "
      "down-all or up-all",
      [action] { return interfaces(*action); });
  intf.summary("Take the unit's interfaces down or bring them up");
  intf.add_option("action", *action, "down, restore, down-all or up-all")
      .required()
      .one_of({"down", "restore", "down-all", "up-all"});

  auto options = std::make_shared<ErrorModeOptions>();
  Command &error = tool.command("error-mode", "Put the unit into the error mode",
                                [options] { return error_mode(*options); });
  error.add_option("reason", options->reason, "diagnose, self-test, configure-file or a number")
      .required()
      .check({[](const std::string &reason) {
                return parse_reason(reason)
                           ? std::string()
                           : reason + " is not diagnose, self-test, configure-file or a number";
              },
              "REASON"})
      .suggests({"diagnose", "self-test", "configure-file"});
  error.add_option("text", options->text, "What failed");

  auto prompt = std::make_shared<std::optional<std::string>>();
  Command &rb = tool.command("reboot", "Restart the unit at once, after a key press with --confirm",
                             [prompt] { return simulated_reboot(*prompt); });
  rb.summary("Restart the unit at once, or after a key press");
  rb.add_option("--confirm", *prompt, "Prompt shown on the console; any key on standard input confirms");
}

}  // namespace fipsctl
