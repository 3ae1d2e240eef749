/* SPDX-License-Identifier: Apache-2.0 */
// A command and its options as the command declares them: the names, the help,
// where each value goes and what it must be. Only the frame's own sources see the
// argument parser: they give it the options of the command that runs (of every
// command for the help and the completion), so a start pays for one command only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace fipsctl {

class Command;
// Gives the parser the command and its options; `chosen` runs when the command line names it.
void build_command(CLI::App &parser, Command &command, std::function<void()> chosen);

// A test of an option's value: "" when the value is good, what is wrong with it otherwise.
struct Check {
  Check(std::function<std::string(const std::string &)> value_test, std::string value_name)
      : test(std::move(value_test)), name(std::move(value_name)) {}
  std::function<std::string(const std::string &)> test;
  std::string name;  // what the help calls the value, such as "LEN"
};

// What the completion offers for an option's value.
enum class Completes { kNothing, kValues, kUnitFile, kUnitDirectory };

class Option {
 public:
  Option &required();
  // The help shows the value the option has when it is not given.
  Option &show_default();
  Option &range(int lowest, int highest);
  Option &range(std::uint64_t lowest, std::uint64_t highest);
  Option &range(double lowest, double highest);
  // The value is one of these words; the completion offers them.
  Option &one_of(std::vector<std::string> values);
  Option &check(const Check &check);
  // Words the completion offers for a value that check() judges.
  Option &suggests(std::vector<std::string> values);
  Option &excludes(Option &other);
  Option &needs(Option &other);
  // The value names a file (a directory) of the unit; the completion offers the unit's.
  Option &unit_file();
  Option &unit_directory();
  // Whether the command line gave the option (false for a command that is not running).
  bool given() const;

  const std::string &name() const { return name_; }
  bool positional() const { return !name_.starts_with('-'); }
  bool takes_value() const { return takes_value_; }
  Completes completes() const { return completes_; }
  const std::vector<std::string> &values() const { return values_; }

 private:
  friend class Command;
  friend void build_command(CLI::App &parser, Command &command, std::function<void()> chosen);
  Option(std::string name, bool takes_value, std::function<CLI::Option *(CLI::App &)> make);

  std::string name_;
  bool takes_value_;
  Completes completes_ = Completes::kNothing;
  std::vector<std::string> values_;
  std::function<CLI::Option *(CLI::App &)> make_;
  // What the declaration asked, in order, applied once the parser has every option of the command.
  std::vector<std::function<void(CLI::Option &)>> steps_;
  CLI::Option *built_ = nullptr;
};

class Command {
 public:
  Command(std::string name, std::string description, std::function<int()> action, bool needs_unit);

  Option &add_flag(const std::string &name, bool &target, const std::string &help);
  Option &add_option(const std::string &name, std::string &target, const std::string &help);
  Option &add_option(const std::string &name, int &target, const std::string &help);
  Option &add_option(const std::string &name, std::uint64_t &target, const std::string &help);
  Option &add_option(const std::string &name, double &target, const std::string &help);
  Option &add_option(const std::string &name, std::optional<std::string> &target, const std::string &help);
  Option &add_option(const std::string &name, std::optional<std::uint32_t> &target, const std::string &help);
  Option &add_option(const std::string &name, std::optional<std::uint64_t> &target, const std::string &help);
  // The line in the list of commands, for a description too long for it.
  Command &summary(std::string line);

  const std::string &name() const { return name_; }
  const std::string &description() const { return description_; }
  const std::string &summary() const { return summary_.empty() ? description_ : summary_; }
  const std::vector<std::unique_ptr<Option>> &options() const { return options_; }
  const std::function<int()> &action() const { return action_; }
  bool needs_unit() const { return needs_unit_; }

 private:
  Option &add(const std::string &name, bool takes_value, std::function<CLI::Option *(CLI::App &)> make);
  template <typename T>
  Option &add_valued(const std::string &name, T &target, const std::string &help);

  std::string name_;
  std::string description_;
  std::string summary_;
  std::function<int()> action_;
  bool needs_unit_;
  std::vector<std::unique_ptr<Option>> options_;
};

}  // namespace fipsctl
