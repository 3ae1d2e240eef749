// SPDX-License-Identifier: Apache-2.0
#include "frame/command.h"

#include <CLI/CLI.hpp>

#include <type_traits>
#include <utility>

namespace fipsctl {

// One overload serves both the counts (std::size_t) and the 64-bit numbers.
static_assert(std::is_same_v<std::size_t, std::uint64_t>);

// Stores the recipe only: make_ is not called here, so built_ stays null until build_command()
// hands the recipe a parser.
Option::Option(std::string name, bool takes_value, std::function<CLI::Option *(CLI::App &)> make)
    : name_(std::move(name)), takes_value_(takes_value), make_(std::move(make)) {}

// Like the other rules below, this is queued in steps_ and not applied, because no CLI::Option
// exists yet while the command is being declared.
Option &Option::required() {
  steps_.emplace_back([](CLI::Option &option) { option.required(); });
  return *this;
}

Option &Option::show_default() {
  steps_.emplace_back([](CLI::Option &option) { option.capture_default_str(); });
  return *this;
}

Option &Option::range(int lowest, int highest) {
  steps_.emplace_back([lowest, highest](CLI::Option &option) { option.check(CLI::Range(lowest, highest)); });
  return *this;
}

// Both bounds must have the same type: a call that mixes an int with a std::uint64_t is ambiguous
// between the overloads. Both ends are included, so range(1, 8) accepts 1 and 8.
Option &Option::range(std::uint64_t lowest, std::uint64_t highest) {
  steps_.emplace_back([lowest, highest](CLI::Option &option) { option.check(CLI::Range(lowest, highest)); });
  return *this;
}

Option &Option::range(double lowest, double highest) {
  steps_.emplace_back([lowest, highest](CLI::Option &option) { option.check(CLI::Range(lowest, highest)); });
  return *this;
}

Option &Option::one_of(std::vector<std::string> values) {
  completes_ = Completes::kValues;
  // Copied before the lambda below moves `values` away; in the other order the completion would
  // have no words to offer.
  values_ = values;
  steps_.emplace_back(
      [values = std::move(values)](CLI::Option &option) { option.check(CLI::IsMember(values)); });
  return *this;
}

Option &Option::check(const Check &check) {
  // Copies the test and its name, so the caller's Check may be a temporary. An empty string from
  // the test accepts the value; other text becomes the parser's error.
  steps_.emplace_back([check](CLI::Option &option) {
    option.check(CLI::Validator([test = check.test](std::string &value) { return test(value); }, check.name));
  });
  return *this;
}

Option &Option::suggests(std::vector<std::string> values) {
  // Touches the completion only and queues no step, so a value outside the list is not rejected
  // here. A later one_of(), unit_file() or unit_directory() replaces this choice.
  completes_ = Completes::kValues;
  values_ = std::move(values);
  return *this;
}

Option &Option::excludes(Option &other) {
  // Holds `other` by reference and reads its built_ when the step runs, since it is still null at
  // declaration. `other` must therefore belong to the same command, whose options are all made
  // before a step runs.
  steps_.emplace_back([&other](CLI::Option &option) { option.excludes(other.built_); });
  return *this;
}

Option &Option::needs(Option &other) {
  steps_.emplace_back([&other](CLI::Option &option) { option.needs(other.built_); });
  return *this;
}

Option &Option::unit_file() {
  completes_ = Completes::kUnitFile;
  return *this;
}

Option &Option::unit_directory() {
  completes_ = Completes::kUnitDirectory;
  return *this;
}

// built_ points into the parser, so ask only while that parser is alive.
bool Option::given() const { return built_ != nullptr && built_->count() > 0; }

Command::Command(std::string name, std::string description, std::function<int()> action, bool needs_unit)
    : name_(std::move(name)),
      description_(std::move(description)),
      action_(std::move(action)),
      needs_unit_(needs_unit) {}

Option &Command::add(const std::string &name, bool takes_value,
                     std::function<CLI::Option *(CLI::App &)> make) {
  // Plain new, because Option's constructor is private and std::make_unique is no friend of it.
  // The vector holds pointers, so the returned reference stays good when later options make it
  // grow.
  options_.emplace_back(new Option(name, takes_value, std::move(make)));
  return *options_.back();
}

Option &Command::add_flag(const std::string &name, bool &target, const std::string &help) {
  return add(name, false, [name, &target, help](CLI::App &app) { return app.add_flag(name, target, help); });
}

// The parser reads each kind of value as it always has: the target's own type decides.
template <typename T>
Option &Command::add_valued(const std::string &name, T &target, const std::string &help) {
  // The name and help are copied but the target is captured by reference: it must outlive the
  // parse, which writes to it. A name without a leading dash makes a positional argument.
  return add(name, true, [name, &target, help](CLI::App &app) { return app.add_option(name, target, help); });
}

Option &Command::add_option(const std::string &name, std::string &target, const std::string &help) {
  return add_valued(name, target, help);
}
Option &Command::add_option(const std::string &name, int &target, const std::string &help) {
  return add_valued(name, target, help);
}
Option &Command::add_option(const std::string &name, std::uint64_t &target, const std::string &help) {
  return add_valued(name, target, help);
}
Option &Command::add_option(const std::string &name, double &target, const std::string &help) {
  return add_valued(name, target, help);
}
Option &Command::add_option(const std::string &name, std::optional<std::string> &target,
                            const std::string &help) {
  return add_valued(name, target, help);
}
Option &Command::add_option(const std::string &name, std::optional<std::uint32_t> &target,
                            const std::string &help) {
  return add_valued(name, target, help);
}
Option &Command::add_option(const std::string &name, std::optional<std::uint64_t> &target,
                            const std::string &help) {
  return add_valued(name, target, help);
}

Command &Command::summary(std::string line) {
  summary_ = std::move(line);
  return *this;
}

// Turns a declaration into a live subcommand in two passes: the first fills each built_, the
// second replays the queued steps in the order they were declared. The parser owns the subcommand
// and its options; the Command must stay alive, as its options keep pointers to them.
void build_command(CLI::App &parser, Command &command, std::function<void()> chosen) {
  CLI::App *sub = parser.add_subcommand(command.name(), command.description());
  sub->callback(std::move(chosen));
  // Every option first: a step may name one declared after its own.
  for (const std::unique_ptr<Option> &option : command.options()) option->built_ = option->make_(*sub);
  for (const std::unique_ptr<Option> &option : command.options()) {
    for (const auto &step : option->steps_) step(*option->built_);
  }
}

}  // namespace fipsctl
