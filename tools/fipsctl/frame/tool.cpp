// SPDX-License-Identifier: Apache-2.0
#include "frame/tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <list>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "fips/version.h"
#include "frame/completion.h"
#include "frame/parse_messages.h"
#include "frame/unit_state.h"
#include "output/library_output.h"
#include "sim/sim.h"
#include "sim/unit_lock.h"
#include "util/io.h"

namespace fipsctl {
namespace {

constexpr std::size_t kHeldOutput = 1 << 16;

// The unit held for the command; static, so that a command that ends the process
// with exit() (the reboot) still drops its record as it goes.
std::optional<sim::UnitLock> &held_unit() {
  static std::optional<sim::UnitLock> lock;
  return lock;
}

bool cannot(const std::string &verb, const std::string &path, const std::string &why) {
  fail("cannot " + verb + " " + path + ": " + why);
  return false;
}

// The name resolved and its entry's status; false with the line on standard error.
bool resolved(const sim::UnitName &name, const std::string &path, const std::string &verb, struct stat &st,
              bool missing_ok) {
  if (!name) return cannot(verb, path, sim::reason(name.error()));
  if (name.status(st)) {
    if (S_ISREG(st.st_mode)) return true;
    return cannot(verb, path, S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file");
  }
  if (errno == ENOENT && missing_ok) {
    st = {};
    return true;
  }
  return cannot(verb, path, sim::reason(errno));
}

// The edit distance of two words (insertions, deletions, substitutions).
std::size_t distance(const std::string &a, const std::string &b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command a mistyped word most likely meant, "" when none is close.
std::string nearest_command(const CLI::App &app, const std::string &word) {
  constexpr std::size_t kFarthest = 2;
  std::string best;
  std::size_t best_distance = kFarthest + 1;
  for (const CLI::App *sub : app.get_subcommands({})) {
    std::size_t d = distance(word, sub->get_name());
    if (d < best_distance) {
      best = sub->get_name();
      best_distance = d;
    }
  }
  return best;
}

// Whether --version comes last, after nothing but the global options.
bool version_alone(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--version") return i == argc - 1;
    if (word == "--root") {
      ++i;
    } else if (word != "--json" && !word.starts_with("--root=")) {
      return false;
    }
  }
  return false;
}

}  // namespace

Tool::Tool() : app_("fipsctl: operate the FIPS-CC mode of a simulated unit", "fipsctl") {
  app_.add_option("--root", root_, "Directory of the simulated unit")->capture_default_str();
  app_.add_flag(
      "--json", json_,
      "Print one JSON object (status, events, selftest, assess-entropy, md5, seal-config, check-config)");
  // The global options are taken after the command too, as in "fipsctl status --json".
  app_.fallthrough();
  // The library's version is the one of the headers the tool was built against.
  app_.set_version_flag("--version", std::string("fipsctl ") + FIPSCTL_VERSION + " (libfips " +
                                         std::to_string(LIBFIPS_VERSION_MAJOR) + "." +
                                         std::to_string(LIBFIPS_VERSION_MINOR) + "." +
                                         std::to_string(LIBFIPS_VERSION_PATCH) + ")");
  CLI::App *help = command(
      "help", "Show the commands, or one command's options",
      [this] {
        if (help_topic_.empty()) {
          // The app's help() would describe the chosen command, help itself.
          std::cout << app_.get_formatter()->make_help(&app_, app_.get_name(), CLI::AppFormatMode::Normal);
          return static_cast<int>(kSuccess);
        }
        for (const CLI::App *sub : app_.get_subcommands({})) {
          if (sub->get_name() == help_topic_) {
            std::cout << sub->help();
            return static_cast<int>(kSuccess);
          }
        }
        const std::string meant = nearest_command(app_, help_topic_);
        if (meant.empty()) return usage("help: no command " + help_topic_);
        std::cerr << "fipsctl: help: no command " << help_topic_ << " (did you mean " << meant << "?)\n";
        return static_cast<int>(kUsage);
      },
      false);
  help->add_option("command", help_topic_, "The command");
  // Hidden: what the build runs to write the installed completion script.
  CLI::App *completion = command(
      "completion", "Print the bash completion script",
      [this] {
        std::cout << bash_completion(app_);
        return static_cast<int>(kSuccess);
      },
      false);
  completion->group("");
  completion->add_option("shell", completion_shell_, "The shell")->required()->check(CLI::IsMember({"bash"}));
  app_.require_subcommand(1);
}

CLI::App *Tool::command(const std::string &name, const std::string &description, std::function<int()> action,
                        bool needs_unit) {
  if (command_traits(name) == nullptr) untabled_.push_back(name);
  CLI::App *sub = app_.add_subcommand(name, description);
  sub->callback([this, name, action = std::move(action), needs_unit] {
    action_ = action;
    command_ = name;
    needs_unit_ = needs_unit;
  });
  return sub;
}

int Tool::run(int argc, char **argv) {
  // A command the frame knows nothing of could change a unit unlocked or run on a shut-down one.
  if (!untabled_.empty()) return fail("internal error: the command table lacks " + untabled_.front());
  // Off a terminal the output is held until the end, so that a write that fails is
  // seen, with its reason, when the output is finished; a terminal keeps its lines.
  static char held_output[kHeldOutput];
  if (::isatty(STDOUT_FILENO) != 1) {
    std::setvbuf(stdout, held_output, _IOFBF, sizeof held_output);
    // A line on standard error would flush the held output early, and the reason of a
    // write that fails there would be lost before the end.
    std::cerr.tie(nullptr);
  }
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::cout << app_.help();
    return kSuccess;
  } catch (const CLI::CallForVersion &e) {
    // The parser answers --version as soon as it meets it, whatever follows.
    if (!version_alone(argc, argv)) return usage("--version takes no command or argument");
    std::cout << e.what() << "\n";
    return kSuccess;
  } catch (const CLI::CallForAllHelp &) {
    std::cout << app_.help("", CLI::AppFormatMode::All);
    return kSuccess;
  } catch (const CLI::ParseError &e) {
    // A subcommand's --help surfaces here as CallForHelp thrown from the subcommand.
    // A word that names no command is left over, and CLI11 only reports the missing command.
    std::vector<std::string> left = app_.remaining();
    if (app_.get_subcommands().empty() && !left.empty()) {
      const bool option = left.front().starts_with('-');
      const std::string meant = option ? std::string() : nearest_command(app_, left.front());
      std::cerr << "fipsctl: unknown " << (option ? "option: " : "command: ") << left.front()
                << (meant.empty() ? " (see fipsctl --help)" : " (did you mean " + meant + "?)") << "\n";
    } else {
      // The command being read, when there is one, names the operation and its help.
      std::vector<CLI::App *> chosen = app_.get_subcommands();
      const std::string command = chosen.empty() ? std::string() : chosen.back()->get_name();
      std::cerr << "fipsctl: " << (command.empty() ? "" : command + ": ") << reworded_parse_error(e.what())
                << (command.empty() ? " (see fipsctl --help)" : " (see fipsctl help " + command + ")")
                << "\n";
    }
    return kUsage;
  }
  // Checked for every command, init too: an empty root would put the unit's paths in
  // the current directory and the library's fixed paths on the machine's own files.
  if (root_.empty()) return usage("--root names no directory");
  if (fips::is_machine_root(root_.c_str()))
    return usage("--root " + root_ + " is the machine's root directory");
  return run_command();
}

int Tool::run_command() {
  const CommandTraits &traits = *command_traits(command_);
  if (json_ && !traits.json) {
    std::cerr << "fipsctl: " << command_ << ": --json is not supported (see fipsctl help " << command_
              << ")\n";
    return kUsage;
  }
  // A command that changes the unit holds it from before the unit is read until it
  // ends, so that two such commands never interleave; `init` makes the directory.
  if (traits.holds_unit) {
    std::string error;
    held_unit() = sim::UnitLock::acquire(
        root_, command_, !needs_unit_,
        [](const std::string &holder) {
          std::cerr << "fipsctl: waiting for the unit: held by " << holder << "\n";
        },
        error);
    if (!error.empty()) return fail(error);
  }
  if (needs_unit_ && sim_set_unit(root_.c_str()) != 0) return fail(sim_last_error());
  if (needs_unit_ && !traits.when_shut_down) {
    const bool down = unit_shut_down();
    if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
    if (down)
      return fail(command_ + ": the unit is shut down after the error mode: run fipsctl restart first");
  }
  int status = run_action();
  if (status == kSuccess && !sim::platform_failure().empty()) status = fail(sim::platform_failure());
  if (status != kSuccess && held_unit()) held_unit()->remove_made_directories();
  return status;
}

int Tool::run_action() {
  // An exception's own text is no message for an operator: the reason is said in the tool's words.
  try {
    return action_();
  } catch (const std::system_error &e) {
    return fail(command_ + ": " + e.code().message());
  } catch (const std::bad_alloc &) {
    return fail(command_ + ": out of memory");
  } catch (const std::exception &) {
    return fail(command_ + ": an internal error stopped the command");
  }
}

int usage(const std::string &line) {
  std::cerr << "fipsctl: " << line << " (see fipsctl --help)\n";
  return kUsage;
}

int fail(const std::string &line) {
  std::cerr << "fipsctl: " << line << "\n";
  return kFailure;
}

int succeed(const std::string &line) {
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  std::cout << line << "\n";
  return kSuccess;
}

int finish_output(int status) {
  // Standard output that held the library's lines, or that the tool's own output
  // would miss, carries nothing out: the command failed.
  if (!library_output_failure().empty()) {
    std::cout.flush();
    __fpurge(stdout);
    std::fclose(stdout);
    std::cerr << "fipsctl: " << library_output_failure() << "\n";
    return kFailure;
  }
  // What could not be written stays in the buffer or marks the stream; both are
  // seen here, as md5sum and the other tools of the system see them.
  errno = 0;
  std::cout.flush();
  int error = std::cout.fail() ? errno : 0;
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  bool failed = error != 0 || std::ferror(stdout) != 0 || std::cout.fail();
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (!failed) return status;
  std::cerr << "fipsctl: write error on standard output" << (error != 0 ? ": " : "")
            << (error != 0 ? std::strerror(error) : "") << "\n";
  return kFailure;
}

std::string on_unit(const std::string &path) {
  // The tool runs one command and ends: names stay valid for all of it.
  static std::list<sim::UnitName> held;
  sim::UnitName name = sim::UnitName::resolve(path);
  if (!name) return {};
  held.push_back(std::move(name));
  return held.back().c_str();
}

std::optional<sim::UnitName> regular_file(const std::string &path, const std::string &verb) {
  sim::UnitName name = sim::UnitName::resolve(path);
  struct stat st {};
  if (!resolved(name, path, verb, st, false)) return std::nullopt;
  return name;
}

std::optional<sim::UnitName> target_file(const std::string &path, const std::string &verb) {
  sim::UnitName name = sim::UnitName::resolve(path);
  struct stat st {};
  if (!resolved(name, path, verb, st, true)) return std::nullopt;
  return name;
}

fips::UniqueFd open_regular_file(const std::string &path) {
  fips::UniqueFd fd = sim::open_regular_in_unit(path, O_RDONLY);
  if (!fd) cannot("read", path, sim::reason(errno));
  return fd;
}

}  // namespace fipsctl
