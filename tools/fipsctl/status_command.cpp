// The status and events commands.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "sim/sim.h"
#include "src/util/fixed_paths.h"
#include "tools/fipsctl/json_writer.h"
#include "tools/fipsctl/tool.h"
#include "tools/fipsctl/unit_state.h"

namespace fipsctl {
namespace {

// The bound on --last: a negative count is refused rather than wrapped to "all".
constexpr std::size_t kMostEvents = 1000000;
// Far fewer than the 20 lines the events command shows by default, since here the log is only the
// tail of a longer summary.
constexpr std::size_t kStatusEvents = 5;

// Only 2 and 4 have wording of their own. Any other value, the -1 a fresh UnitState starts with
// included, reads as "token optional", so a further mode needs its own case here.
const char *token_mode_name(int mode) {
  switch (mode) {
    case 2:
      return "token not used";
    case 4:
      return "token required";
    default:
      return "token optional";
  }
}

// The order of the tests matters. seal_matches is empty both when FIPS-CC mode is off and when the
// check gave no verdict, so the flag is tested first to tell the two apart, and the value is
// dereferenced only once it is known to be there.
std::string seal_text(const UnitState &s) {
  if (!s.seal_present) return "absent";
  if (s.flags.fips_cc == 0) return "present, not checked (FIPS-CC mode off)";
  if (!s.seal_matches) return "present, cannot be checked";
  return (*s.seal_matches ? "present, matches " : "present, does not match ") +
         std::string(fips::kConfigTree);
}

// With a recorded event the text reads "entered <time> (<text>); the unit is shut down until it
// restarts"; without one, the time and the parenthesis are left out.
std::string error_mode_text(const UnitState &s) {
  if (!s.shut_down) return "no";
  std::string text = "entered";
  if (s.error_event) text += " " + s.error_event->time + " (" + s.error_event->text + ")";
  return text + "; the unit is shut down until it restarts";
}

void print_text(const UnitState &s, const std::vector<std::string> &events) {
  std::printf("FIPS mode:          %s\n", s.flags.fips_mode != 0 ? "on" : "off");
  std::printf("FIPS-CC mode:       %s\n", s.flags.fips_cc != 0 ? "on" : "off");
  std::printf("Error mode:         %s\n", error_mode_text(s).c_str());
  std::printf("Entropy-token mode: %d (%s)\n", s.token_mode, token_mode_name(s.token_mode));
  std::printf("Configuration seal: %s\n", seal_text(s).c_str());
  std::printf("Installed images:   %s\n",
              s.images_verified ? "match their signatures" : "DO NOT match their signatures");
  std::printf("Key files:\n");
  for (const auto &[file, presence] : s.key_files)
    std::printf("  %-34s %s\n", file.c_str(), presence.c_str());
  std::printf("Interfaces:");
  for (const auto &[name, up] : s.interfaces) std::printf(" %s %s", name.c_str(), up ? "up" : "down");
  std::printf("\nLast events:\n");
  for (const std::string &line : events) std::printf("  %s\n", line.c_str());
  if (events.empty()) std::printf("  (none)\n");
}

// A line parse_event could not take apart has no time, id or level. Those keys are then written as
// null rather than dropped, so every event object has the same five keys.
void event_json(JsonWriter &json, const Event &e) {
  json.begin_object().key("time");
  if (e.time.empty())
    json.null();
  else
    json.value(e.time);
  json.key("id");
  if (e.id)
    json.value(static_cast<std::int64_t>(*e.id));
  else
    json.null();
  json.key("level");
  if (e.level)
    json.value(static_cast<std::int64_t>(*e.level));
  else
    json.null();
  json.field("origin", e.who).field("text", e.text).end_object();
}

void events_json(JsonWriter &json, const std::vector<std::string> &events) {
  json.begin_array();
  for (const std::string &line : events) event_json(json, parse_event(line));
  json.end_array();
}

void print_json(const UnitState &s, const std::vector<std::string> &events) {
  JsonWriter json;
  json.begin_object()
      .field("fips_mode", s.flags.fips_mode != 0)
      .field("fips_cc_mode", s.flags.fips_cc != 0)
      .key("error_mode");
  // A consumer can test error_mode for null alone: it is an object only while the unit is shut
  // down. Its inner event may still be null, when the log holds no matching entry.
  if (!s.shut_down) {
    json.null();
  } else {
    json.begin_object().field("shut_down", true).key("event");
    if (s.error_event)
      event_json(json, *s.error_event);
    else
      json.null();
    json.end_object();
  }
  json.field("entropy_token_mode", s.token_mode)
      .field("entropy_token", token_mode_name(s.token_mode))
      .field("seal_present", s.seal_present)
      .key("seal_matches");
  // Null means that there is no verdict, which is not the same as false. The fips_cc_mode and
  // seal_present fields written above tell a check that was not made from one that failed.
  if (s.seal_matches)
    json.value(*s.seal_matches);
  else
    json.null();
  json.field("images_verified", s.images_verified).key("key_files").begin_object();
  for (const auto &[file, presence] : s.key_files) json.field(file, presence);
  json.end_object().key("interfaces").begin_object();
  for (const auto &[name, up] : s.interfaces) json.field(name, up ? "up" : "down");
  json.end_object().key("last_events");
  events_json(json, events);
  json.end_object();
  std::cout << json.text() << "\n";
}

int status(bool json) {
  std::optional<UnitState> state = read_unit_state();
  // Nothing is shown from a platform state that could not be read.
  if (!state) return fail(sim::platform_failure());
  std::vector<std::string> events = last_events(kStatusEvents);
  if (json)
    print_json(*state, events);
  else
    print_text(*state, events);
  return kSuccess;
}

// last_events returns a plain vector, so an empty result could mean an empty log or a failed read.
// The platform failure is therefore tested after the read and before anything is printed.
int events(std::size_t count, bool json) {
  std::vector<std::string> lines = last_events(count);
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  if (json) {
    JsonWriter writer;
    writer.begin_object().key("events");
    events_json(writer, lines);
    writer.end_object();
    std::cout << writer.text() << "\n";
    return kSuccess;
  }
  for (const std::string &line : lines) std::cout << "  " << line << "\n";
  if (lines.empty()) std::cout << "  (none)\n";
  return kSuccess;
}

}  // namespace

// This only registers the commands; the actions run later, from Tool::run. tool.json() is called
// inside the lambdas because the command line is not parsed yet at this point. They hold the tool
// by reference, so it must outlive them.
void add_status_commands(Tool &tool) {
  tool.command("status",
               "Show the mode, the error mode, the token mode, the seal, the images, the key files, the "
               "interfaces and "
               "the last events",
               [&tool] { return status(tool.json()); });
  // CLI11 writes the parsed number through a reference after this function has returned, so a
  // local variable would be gone by then. The copy of the pointer held by the action keeps the
  // number alive.
  auto count = std::make_shared<std::size_t>(20);
  CLI::App *cmd = tool.command("events", "Show the unit's event log",
                               [count, &tool] { return events(*count, tool.json()); });
  // Zero is accepted: last_events then drops every line, and the text output is "(none)".
  cmd->add_option("--last", *count, "How many of the latest events")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{0}, kMostEvents));
}

}  // namespace fipsctl
