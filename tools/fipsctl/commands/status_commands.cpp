// SPDX-License-Identifier: Apache-2.0
// The status and events commands.
#include <cstdio>
#include <memory>
#include <optional>

#include "fips/mode.h"
#include "frame/tool.h"
#include "frame/unit_state.h"
#include "output/json_writer.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"

namespace fipsctl {
namespace {

// The bound on --last: a negative count is refused rather than wrapped to "all".
constexpr std::size_t kMostEvents = 1000000;
// Applies to the status command; the events command has its own count, 20 unless --last is given.
constexpr std::size_t kStatusEvents = 5;

// An event line as the log holds it; one a crash cut short says so.
std::string event_text(const std::string &line) {
  // The line is parsed just to learn whether it is torn; what is shown is the line as logged, not
  // text rebuilt from the parsed fields.
  return parse_event(line).torn ? "(torn line) " + line : line;
}

// These texts also reach the JSON output, where print_json passes them through json_name for the
// entropy_token field. Rewording one therefore changes what scripts read. A mode without a case of
// its own is named as optional.
const char *token_mode_name(int mode) {
  switch (mode) {
    case FIPS_ENTROPY_TOKEN_NOT_USED:
      return "token not used";
    case FIPS_ENTROPY_TOKEN_REQUIRED:
      return "token required";
    case FIPS_ENTROPY_TOKEN_NOT_STORED:
      return "not loaded";
    default:
      return "token optional";
  }
}

std::string seal_text(const UnitState &s) {
  const Finding &seal = s.seal;
  // The states without a comparison result leave first. What remains is worded from matches(), and
  // a missing answer there reads as not matching, so doubt is never shown as a match.
  if (seal.state == finding::kAbsent) return "absent";
  if (seal.state == finding::kUnreadable) return "cannot be read: " + seal.error;
  if (seal.state == finding::kNotChecked) return "present, not checked (FIPS-CC mode off)";
  return (seal.matches().value_or(false) ? "present, matches " : "present, does not match ") +
         std::string(fips::kConfigTree);
}

std::string images_text(const UnitState &s) {
  const Finding &images = s.images;
  if (images.state == finding::kMatch) return "match their signatures";
  if (images.state == finding::kMismatch) return "DO NOT match their signatures";
  // States other than match, mismatch and absent end up as "cannot be read", so a new state added
  // to finding would be worded that way too.
  return (images.state == finding::kAbsent ? "absent: " : "cannot be read: ") + images.error;
}

std::string error_mode_text(const UnitState &s) {
  // The event is optional: a unit can read as shut down with no event found for it, and the text
  // is then "entered; the unit is shut down until it restarts", without time or cause.
  if (!s.shut_down) return "no";
  std::string text = "entered";
  if (s.error_event) text += " " + s.error_event->time + " (" + s.error_event->text + ")";
  return text + "; the unit is shut down until it restarts";
}

// The stored mode stays until a restart, whatever becomes of the file meanwhile.
std::string token_mode_source(const UnitState &s) {
  // This has to come before the test of token_mode_stored, which would otherwise describe a mode
  // that was never loaded as stored or as loaded now.
  if (s.token_mode == FIPS_ENTROPY_TOKEN_NOT_STORED)
    return "not loaded since the last restart: the unit takes no writes";
  return s.token_mode_stored
             ? "stored since the last restart, which reloads it from " + std::string(fips::kEntropyTokenFile)
             : "loaded now from " + std::string(fips::kEntropyTokenFile);
}

void print_text(const UnitState &s, const std::vector<std::string> &events) {
  constexpr std::size_t kFileColumn = 34;
  std::string text;
  text += std::string("FIPS mode:          ") + (s.flags.fips_mode != 0 ? "on" : "off") + "\n";
  // This line appears only in the faulty state. The reason in parentheses is left out when the key
  // file is simply missing, because the line already says so, and added for other problems.
  if (s.fips_mode_without_seed_key)
    text += std::string("Seed key:           MISSING: FIPS mode is on without ") + fips::kSeedFile +
            (s.seed_key.state == SeedKey::State::kMissing ? "" : " (" + s.seed_key.problem + ")") + "\n";
  text += std::string("FIPS-CC mode:       ") + (s.flags.fips_cc != 0 ? "on" : "off") + "\n";
  text += "Error mode:         " + error_mode_text(s) + "\n";
  text += "Entropy-token mode: " + std::to_string(s.token_mode) + " (" + token_mode_name(s.token_mode) +
          "; " + token_mode_source(s) + ")\n";
  // The text is indented by 20 columns, the width of the labels above, so that it reads as a
  // continuation of the token mode's value.
  if (!s.token_file_differs.empty())
    text += "                    " + s.token_file_differs + ": fipsctl restart reloads the mode\n";
  text += "Configuration seal: " + seal_text(s) + "\n";
  text += "Installed images:   " + images_text(s) + "\n";
  text += "Key files:\n";
  for (const auto &[file, presence] : s.key_files) {
    // A name of 20 characters gets 14 spaces, so the presence column lines up. The size test
    // matters because the subtraction is unsigned: a name of 40 characters would wrap to a huge
    // padding instead of getting none.
    text.append("  ").append(file).append(file.size() < kFileColumn ? kFileColumn - file.size() : 0, ' ');
    text.append(" ").append(presence).append("\n");
  }
  text += "Interfaces:";
  for (const auto &[name, up] : s.interfaces) text += " " + name + (up ? " up" : " down");
  text += "\nLast events:\n";
  for (const std::string &line : events) text += "  " + event_text(line) + "\n";
  if (events.empty()) text += "  (none)\n";
  print(text);
}

// The keys are written for torn events too, with null for a missing time, id or level, so a reader
// can count on the same members in each event.
void event_json(JsonWriter &json, const Event &e) {
  json.begin_object().field("torn", e.torn).key("time");
  if (e.time.empty())
    json.null();
  else
    json.value(e.time);
  json.key("id");
  // The test is for presence, not value: an id of 0 is written as 0 and not as null. The level
  // below works the same way.
  if (e.id)
    json.value(static_cast<std::int64_t>(*e.id));
  else
    json.null();
  json.key("level");
  if (e.level)
    json.value(static_cast<std::int64_t>(*e.level));
  else
    json.null();
  json.key("origin").begin_object();
  for (const auto &[key, value] : e.origin) json.field(key, value);
  json.end_object().field("text", e.text).end_object();
}

void events_json(JsonWriter &json, const std::vector<std::string> &events) {
  json.begin_array();
  for (const std::string &line : events) event_json(json, parse_event(line));
  json.end_array();
}

// A state and its reason as two members, the reason null when there is none.
void finding_json(JsonWriter &json, const std::string &name, const Finding &finding) {
  // The name is a prefix: "seal" gives the members seal_state and seal_error.
  json.field(name + "_state", finding.state).key(name + "_error");
  if (finding.error.empty())
    json.null();
  else
    json.value(finding.error);
}

// Null stands for a question that has no answer, which readers must keep apart from false: false
// says the comparison was made and failed.
void optional_json(JsonWriter &json, std::optional<bool> value) {
  if (value)
    json.value(*value);
  else
    json.null();
}

void print_json(const UnitState &s, const std::vector<std::string> &events) {
  JsonWriter json;
  json.begin_object()
      .field("fips_mode", s.flags.fips_mode != 0)
      .field("fips_cc_mode", s.flags.fips_cc != 0)
      .key("error_mode");
  // A unit that is not shut down has null here, not an object with shut_down false. When it is
  // shut down but no event was found, the object is there and its event is null.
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
      .field("entropy_token", json_name(token_mode_name(s.token_mode)))
      .field("entropy_token_mode_stored", s.token_mode_stored)
      .key("entropy_token_file_differs");
  if (s.token_file_differs.empty())
    json.null();
  else
    json.value(s.token_file_differs);
  json.field("fips_mode_without_seed_key", s.fips_mode_without_seed_key)
      .field("seal_present", s.seal.state != finding::kAbsent)
      .key("seal_matches");
  optional_json(json, s.seal.matches());
  finding_json(json, "seal", s.seal);
  json.key("images_verified");
  optional_json(json, s.images.matches());
  finding_json(json, "images", s.images);
  json.key("key_files").begin_object();
  for (const auto &[file, presence] : s.key_files) json.field(file, json_name(presence));
  json.end_object().key("interfaces").begin_object();
  for (const auto &[name, up] : s.interfaces) json.field(name, up ? "up" : "down");
  json.end_object().key("last_events");
  events_json(json, events);
  json.end_object();
  print(json.text() + "\n");
}

int status(bool json) {
  std::optional<UnitState> state = read_unit_state();
  // Nothing is shown from a platform state that could not be read.
  if (!state) return fail(sim::platform_failure());
  // Read after the state has been obtained, so a failed state read ends the command without
  // touching the log for events.
  std::vector<std::string> events = last_events(kStatusEvents);
  if (json)
    print_json(*state, events);
  else
    print_text(*state, events);
  return kSuccess;
}

// Each event is written as it is read: however many are asked for, none is held.
// A read that fails part way leaves what came before it and fails the command.
int events(std::size_t count, bool json) {
  std::size_t shown = 0;
  if (json) {
    JsonWriter writer;
    writer.begin_object().key("events").begin_array();
    each_last_event(count, [&](const std::string &line) {
      event_json(writer, parse_event(line));
      // take() hands over the text gathered so far, so the first print also carries the opening of
      // the object and array. With no events, that opening goes out with the final print.
      print(writer.take());
    });
    writer.end_array().end_object();
    // Checked before the closing brackets are printed. After a failed read the output stays an
    // unclosed document, which a JSON parser rejects instead of taking it for the full list.
    if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
    print(writer.take() + "\n");
    return kSuccess;
  }
  each_last_event(count, [&shown](const std::string &line) {
    print("  " + event_text(line) + "\n");
    ++shown;
  });
  // The failure comes before the "(none)" line, so a log that could not be read is not reported as
  // an empty one.
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  if (shown == 0) print("  (none)\n");
  return kSuccess;
}

}  // namespace

void add_status_commands(Tool &tool) {
  // The callback holds the tool by reference, so the tool must outlive its commands. json() is
  // asked when the command runs, because the arguments are not parsed yet at registration.
  tool.command("status",
               "Show the mode, the error mode, the token mode, the seal, the images, the key files, the "
               "interfaces and "
               "the last events",
               [&tool] { return status(tool.json()); })
      .summary("Show the mode, keys, seal, images and last events");
  auto count = std::make_shared<std::size_t>(20);
  Command &cmd = tool.command("events", "Show the unit's event log",
                              [count, &tool] { return events(*count, tool.json()); });
  // The range is enforced at parsing, so events() receives at most 1000000 and has no check of its
  // own.
  cmd.add_option("--last", *count, "How many of the latest events")
      .show_default()
      .range(std::size_t{0}, kMostEvents);
}

}  // namespace fipsctl
