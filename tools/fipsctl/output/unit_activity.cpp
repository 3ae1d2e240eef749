// SPDX-License-Identifier: Apache-2.0
// The unit's logs read back after a library call, and the notice of a token wait.
#include "output/unit_activity.h"

#include <cstdio>

#include "fips/fips.h"
#include "output/streams.h"
#include "sim/log_reader.h"
#include "sim/sim.h"
#include "util/event_ids.h"

namespace fipsctl {
namespace {

const std::string kSeedingEventId = " id=" + std::to_string(fips::kSeedEventId) + " ";
constexpr int kEventFieldsBeforeText = 4;

// The lines a log of the unit gained since it ended at `mark`. A log that ended in a
// torn line there gained the line feed that closes it first: that is no new line.
std::vector<std::string> new_lines(const char *log, off_t mark) {
  std::vector<std::string> lines;
  sim::LogReader(log).each_line(mark, [&lines](const std::string &line) {
    if (!line.empty() || !lines.empty()) lines.push_back(line);
  });
  return lines;
}

// The text of an event line: what follows the time, id, level and category fields.
std::string event_text(const std::string &line) {
  std::size_t at = 0;
  for (int field = 0; field < kEventFieldsBeforeText && at != std::string::npos; ++field)
    at = line.find(' ', at + 1);
  return at == std::string::npos ? line : line.substr(at + 1);
}

}  // namespace

LogMarks::LogMarks()
    : events(sim::LogReader(sim::kEventLog).end()),
      effects(sim::LogReader(sim::kEffectsLog).end()),
      messages(sim::LogReader(sim::kMessagesLog).end()) {}

std::vector<std::string> new_seeding_events(const LogMarks &marks) {
  std::vector<std::string> texts;
  for (const std::string &line : new_lines(sim::kEventLog, marks.events))
    if (line.find(kSeedingEventId) != std::string::npos) texts.push_back(event_text(line));
  return texts;
}

bool new_message_holds(const LogMarks &marks, const std::string &text) {
  bool found = false;
  sim::LogReader(sim::kMessagesLog).each_line(marks.messages, [&](const std::string &line) {
    found = found || line.find(text) != std::string::npos;
  });
  return found;
}

std::vector<std::string> new_effects(const LogMarks &marks) {
  return new_lines(sim::kEffectsLog, marks.effects);
}

void print_new_effects(const LogMarks &marks) {
  for (const std::string &line : new_effects(marks)) print("effect: " + line + "\n");
}

bool prepare_token_wait() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return announce_token_wait();
}

bool announce_token_wait() {
  if (is_fips_entropy_token_enabled() != FIPS_ENTROPY_TOKEN_REQUIRED) return false;
  unsigned char probe[1];
  // A read of no bytes only finds and starts the token: it tells whether one answers.
  if (fips_read_entropy(probe, 0) >= 0) return false;
  fail(
      "entropy-token mode 4 requires the token and none answers: waiting until one delivers (Ctrl-C stops; "
      "nothing is saved before the end)",
      kSuccess);
  return true;
}

}  // namespace fipsctl
