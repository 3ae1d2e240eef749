// What fipsctl status shows: the unit's state gathered once, for text or JSON.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim.h"

namespace fipsctl {

// One line of the event log, taken apart.
struct Event {
  std::string time;
  std::optional<long> id;
  std::optional<long> level;
  std::string who;  // "category=system" or "user=... origin=..."
  std::string text;
};

Event parse_event(const std::string &line);

// The last `count` lines of the event log, oldest first.
std::vector<std::string> last_events(std::size_t count);

struct UnitState {
  sim::Flags flags;
  int token_mode = -1;
  // The error mode was entered and the unit has not been restarted since.
  bool shut_down = false;
  std::optional<Event> error_event;  // the event that recorded it, when one did
  bool seal_present = false;
  // Whether /data/config matches its seal; none while FIPS-CC mode is off (not checked)
  // and when the seal cannot be read.
  std::optional<bool> seal_matches;
  bool images_verified = false;
  std::vector<std::pair<std::string, bool>> interfaces;
  std::vector<std::pair<std::string, std::string>> key_files;  // path, "present" / "absent" / ...
};

// None when the platform's own state cannot be read (the failure is recorded).
std::optional<UnitState> read_unit_state();

// Whether the unit is shut down after the error mode (and not restarted since).
bool unit_shut_down();

// Why the configuration tree could not be digested: a missing key phrase, or the tree.
std::string digest_problem();
// Why the tree could not be checked against its seal: the seal itself, or the digest.
std::string seal_check_problem();

}  // namespace fipsctl
