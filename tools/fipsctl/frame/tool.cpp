// SPDX-License-Identifier: Apache-2.0
#include "frame/tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fips/version.h"
#include "frame/completion.h"
#include "frame/parse_messages.h"
#include "frame/unit_state.h"
#include "sim/sim.h"
#include "sim/unit_lock.h"
#include "util/io.h"

namespace fipsctl {
namespace {

// The unit held for the command; static, so that a command that ends the process
// with exit() (the reboot) still drops its record as it goes.
std::optional<sim::UnitLock> &held_unit() {
  static std::optional<sim::UnitLock> lock;
  return lock;
}

// Why the command cannot take the file `name` resolved to; "" when it can.
std::string refusal(const sim::UnitName &name, bool missing_ok) {
  if (!name) return sim::reason(name.error());
  struct stat st {};
  if (name.status(st)) {
    if (S_ISREG(st.st_mode)) return {};
    return S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
  }
  if (errno == ENOENT && missing_ok) return {};
  return sim::reason(errno);
}

// The file resolved, or none with "cannot VERB PATH: WHY" on standard error.
std::optional<sim::UnitName> taken(const std::string &path, const std::string &verb, bool missing_ok) {
  sim::UnitName name = sim::UnitName::resolve(path);
  const std::string why = refusal(name, missing_ok);
  if (why.empty()) return name;
  fail("cannot " + verb + " " + path + ": " + why);
  return std::nullopt;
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
std::string nearest_command(const std::vector<std::unique_ptr<Command>> &commands, const std::string &word) {
  constexpr std::size_t kFarthest = 2;
  std::string best;
  std::size_t best_distance = kFarthest + 1;
  for (const std::unique_ptr<Command> &command : commands) {
    std::size_t d = distance(word, command->name());
    if (d < best_distance) {
      best = command->name();
      best_distance = d;
    }
  }
  return best;
}

constexpr std::size_t kHelpWidth = 80;

// The tool's help: one line per command in the list (its summary), and the
// commands with a JSON form named under it.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(const std::vector<std::unique_ptr<Command>> &commands) : commands_(commands) {}

  std::string make_subcommand(const CLI::App *sub) const override {
    std::stringstream out;
    for (const std::unique_ptr<Command> &command : commands_) {
      if (command->name() == sub->get_name())
        CLI::detail::format_help(out, sub->get_display_name(true), command->summary(), get_column_width());
    }
    return out.str();
  }

  std::string make_footer(const CLI::App *app) const override {
    if (app->get_parent() != nullptr) return Formatter::make_footer(app);
    std::string text = "Commands with a JSON form (--json):";
    std::size_t line = text.size();
    for (const std::unique_ptr<Command> &command : commands_) {
      const CommandTraits *traits = command_traits(command->name());
      if (traits == nullptr || !traits->json) continue;
      const bool wrap = line + 1 + command->name().size() + 1 > kHelpWidth;
      // Indented past the commands' column, so that no line reads as a command.
      text += wrap ? "\n    " : " ";
      line = wrap ? 4 : line + 1;
      text += command->name();
      line += command->name().size();
      text += ',';
      ++line;
    }
    text.back() = '\n';
    return text;
  }

 private:
  const std::vector<std::unique_ptr<Command>> &commands_;
};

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

Tool::Tool() {
  command(
      "help", "Show the commands, or one command's options",
      [this] {
        if (help_topic_.empty()) {
          // The parser's help() would describe the chosen command, help itself.
          print(
              parser_->get_formatter()->make_help(parser_, parser_->get_name(), CLI::AppFormatMode::Normal));
          return static_cast<int>(kSuccess);
        }
        for (const CLI::App *sub : parser_->get_subcommands({})) {
          // As `COMMAND --help` shows it: "Usage: fipsctl COMMAND".
          if (sub->get_name() == help_topic_) {
            print(sub->help(parser_->get_name()));
            return static_cast<int>(kSuccess);
          }
        }
        const std::string meant = nearest_command(commands_, help_topic_);
        if (meant.empty()) return usage("help: no command " + help_topic_);
        return fail("help: no command " + help_topic_ + " (did you mean " + meant + "?)", kUsage);
      },
      false)
      .add_option("command", help_topic_, "The command");
  // What the build runs to write the installed completion script.
  command(
      "completion", "Print the bash completion script",
      [this] {
        print(bash_completion(commands_));
        return static_cast<int>(kSuccess);
      },
      false)
      .add_option("shell", completion_shell_, "The shell")
      .required()
      .one_of({"bash"});
  own_commands_ = commands_.size();
}

Command &Tool::command(const std::string &name, const std::string &description, std::function<int()> action,
                       bool needs_unit) {
  if (command_traits(name) == nullptr) untabled_.push_back(name);
  commands_.push_back(std::make_unique<Command>(name, description, std::move(action), needs_unit));
  return *commands_.back();
}

const Command *Tool::named_command(int argc, char **argv) const {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--json" || word.starts_with("--root=")) continue;
    if (word == "--root") {
      ++i;
      continue;
    }
    if (word.starts_with('-')) return nullptr;
    for (std::size_t j = own_commands_; j < commands_.size(); ++j) {
      if (commands_[j]->name() == word) return commands_[j].get();
    }
    return nullptr;
  }
  return nullptr;
}

int Tool::run(int argc, char **argv) {
  // A command the frame knows nothing of could change a unit unlocked or run on a shut-down one.
  if (!untabled_.empty()) return fail("internal error: the command table lacks " + untabled_.front());
  hold_output_off_terminal();
  CLI::App parser("fipsctl: operate the FIPS-CC mode of a simulated unit", "fipsctl");
  parser.formatter(std::make_shared<HelpFormatter>(commands_));
  parser.add_option("--root", root_, "Directory of the simulated unit")->capture_default_str();
  parser.add_flag("--json", json_, "Print one JSON object (the commands listed below)");
  // The global options are taken after the command too, as in "fipsctl status --json".
  parser.fallthrough();
  // The library's version is the one of the headers the tool was built against.
  parser.set_version_flag("--version", std::string("fipsctl ") + FIPSCTL_VERSION + " (libfips " +
                                           std::to_string(LIBFIPS_VERSION_MAJOR) + "." +
                                           std::to_string(LIBFIPS_VERSION_MINOR) + "." +
                                           std::to_string(LIBFIPS_VERSION_PATCH) + ")");
  // Only the command named is built when nothing else is asked: the start-up then
  // pays for one command's options, not for every command's.
  const Command *named = named_command(argc, argv);
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    // A command takes the parser's settings when it is made: help and the completion
    // before the limit of one command, the others after it, as they always have.
    if (i == own_commands_) parser.require_subcommand(1);
    Command &command = *commands_[i];
    if (named == nullptr || named == &command)
      build_command(parser, command, [this, &command] { chosen_ = &command; });
  }
  if (own_commands_ == commands_.size()) parser.require_subcommand(1);
  parser_ = &parser;
  std::optional<int> status = parse(argc, argv);
  if (!status) status = run_command();
  parser_ = nullptr;
  return *status;
}

std::optional<int> Tool::parse(int argc, char **argv) {
  CLI::App &parser = *parser_;
  try {
    parser.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    print(parser.help());
    return kSuccess;
  } catch (const CLI::CallForVersion &e) {
    // The parser answers --version as soon as it meets it, whatever follows.
    if (!version_alone(argc, argv)) return usage("--version takes no command or argument");
    print(std::string(e.what()) + "\n");
    return kSuccess;
  } catch (const CLI::CallForAllHelp &) {
    print(parser.help("", CLI::AppFormatMode::All));
    return kSuccess;
  } catch (const CLI::ParseError &e) {
    // A subcommand's --help surfaces here as CallForHelp thrown from the subcommand.
    // A word that names no command is left over, and CLI11 only reports the missing command.
    std::vector<std::string> left = parser.remaining();
    if (parser.get_subcommands().empty() && !left.empty()) {
      const bool option = left.front().starts_with('-');
      const std::string meant = option ? std::string() : nearest_command(commands_, left.front());
      return fail(std::string("unknown ") + (option ? "option: " : "command: ") + left.front() +
                      (meant.empty() ? " (see fipsctl --help)" : " (did you mean " + meant + "?)"),
                  kUsage);
    }
    // The command being read, when there is one, names the operation and its help.
    std::vector<CLI::App *> chosen = parser.get_subcommands();
    const std::string command = chosen.empty() ? std::string() : chosen.back()->get_name();
    return fail((command.empty() ? "" : command + ": ") + reworded_parse_error(e.what()) +
                    (command.empty() ? " (see fipsctl --help)" : " (see fipsctl help " + command + ")"),
                kUsage);
  }
  // Checked for every command, init too: an empty root would put the unit's paths in
  // the current directory and the library's fixed paths on the machine's own files.
  if (root_.empty()) return usage("--root names no directory");
  if (fips::is_machine_root(root_.c_str()))
    return usage("--root " + root_ + " is the machine's root directory");
  return std::nullopt;
}

int Tool::run_command() {
  const std::string &name = chosen_->name();
  const bool needs_unit = chosen_->needs_unit();
  const CommandTraits &traits = *command_traits(name);
  // A usage error the command finds itself points at its own help, as the parser's do.
  if (traits.name != "help" && traits.name != "completion") usage_points_at(name);
  if (json_ && !traits.json) {
    return fail(name + ": --json is not supported (see fipsctl help " + name + ")", kUsage);
  }
  // A command that changes the unit holds it from before the unit is read until it
  // ends, so that two such commands never interleave; `init` makes the directory.
  if (traits.holds_unit) {
    std::string error;
    held_unit() = sim::UnitLock::acquire(
        root_, name, !needs_unit,
        [](const std::string &holder) { fail("waiting for the unit: held by " + holder, kSuccess); }, error);
    if (!error.empty()) return fail(error);
  }
  if (needs_unit && sim_set_unit(root_.c_str()) != 0) return fail(sim_last_error());
  if (needs_unit && !traits.when_shut_down) {
    const bool down = unit_shut_down();
    if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
    if (down) return fail(name + ": the unit is shut down after the error mode: run fipsctl restart first");
  }
  int status = run_action();
  if (status == kSuccess && !sim::platform_failure().empty()) status = fail(sim::platform_failure());
  if (status != kSuccess && held_unit()) held_unit()->remove_made_directories();
  return status;
}

int Tool::run_action() {
  const std::string &name = chosen_->name();
  // An exception's own text is no message for an operator: the reason is said in the tool's words.
  try {
    return chosen_->action()();
  } catch (const std::system_error &e) {
    return fail(name + ": " + e.code().message());
  } catch (const std::bad_alloc &) {
    return fail(name + ": out of memory");
  } catch (const std::exception &) {
    return fail(name + ": an internal error stopped the command");
  }
}

int succeed(const std::string &line) {
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  print(line + "\n");
  return kSuccess;
}

std::optional<sim::UnitName> regular_file(const std::string &path, const std::string &verb) {
  return taken(path, verb, false);
}

std::optional<sim::UnitName> target_file(const std::string &path, const std::string &verb) {
  return taken(path, verb, true);
}

fips::UniqueFd open_regular_file(const std::string &path) {
  fips::UniqueFd fd = sim::open_regular_in_unit(path, O_RDONLY);
  if (!fd) fail("cannot read " + path + ": " + sim::reason(errno));
  return fd;
}

}  // namespace fipsctl
