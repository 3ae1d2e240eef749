/* SPDX-License-Identifier: Apache-2.0 */
// What fipsctl status shows: the unit's state gathered once, for text or JSON.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim.h"

namespace fipsctl {

// One line of the event log, taken apart.
struct Event {
  // Not a line of the log's own form: what is left of a record a crash cut short
  // (the log is appended without a sync). All of it is then the text.
  bool torn = false;
  std::string time;
  std::optional<long> id;
  std::optional<long> level;
  // Who logged it, as the log's key=value words: "category" for the system,
  // "user" and "origin" for an administrator.
  std::vector<std::pair<std::string, std::string>> origin;
  std::string text;
};

Event parse_event(const std::string &line);

// The last `count` lines of the event log, oldest first, each handed to `line`
// as it is read (the log is never held whole).
void each_last_event(std::size_t count, const std::function<void(const std::string &)> &line);
// The same lines gathered, for a short count.
std::vector<std::string> last_events(std::size_t count);

// What a check found, in the words status --json uses; `error` says what is
// missing or why it cannot be read, "" otherwise.
namespace finding {
inline constexpr const char *kMatch = "match";
inline constexpr const char *kMismatch = "mismatch";
inline constexpr const char *kAbsent = "absent";
inline constexpr const char *kUnreadable = "unreadable";
inline constexpr const char *kNotChecked = "not_checked";  // the seal while FIPS-CC mode is off
}  // namespace finding
struct Finding {
  std::string state;
  std::string error;
  // The old yes-or-no answer: none when the state is neither match nor mismatch.
  std::optional<bool> matches() const;
};

// The seed key file as a key: an empty or all-zero one is no key (a wipe stopped
// before the file was removed); one that cannot be read says nothing either way.
struct SeedKey {
  enum class State { kPresent, kMissing, kEmpty, kZeros, kUnreadable } state = State::kPresent;
  // "" for a key; otherwise "... is missing", "... is empty", "... holds only zeros"
  // or why it cannot be read.
  std::string problem;
  bool none() const { return state != State::kPresent && state != State::kUnreadable; }
};
SeedKey read_seed_key();

// The library says only whether both images verified; the simulated image
// library's answer to the check that stopped it says which image and why not.
Finding failed_image_check();

struct UnitState {
  sim::Flags flags;
  int token_mode = -1;
  // The error mode was entered and the unit has not been restarted since.
  bool shut_down = false;
  std::optional<Event> error_event;  // the event that recorded it, when one did
  // The FIPS mode flag is up while the seed key is missing, empty or all zeros
  // (wiped by a disable that a cut stopped): a state no finished enable or disable leaves.
  bool fips_mode_without_seed_key = false;
  SeedKey seed_key;
  // Where the entropy-token mode came from: the platform's flag, stored since the
  // last restart (which reloads it), or the setting file read just now; and how the
  // file disagrees with a stored mode, where that shows ("" otherwise).
  bool token_mode_stored = false;
  std::string token_file_differs;
  Finding seal;
  Finding images;
  std::vector<std::pair<std::string, bool>> interfaces;
  std::vector<std::pair<std::string, std::string>> key_files;  // path, "present" / "absent" / ...
};

// None when the platform's own state cannot be read (the failure is recorded).
std::optional<UnitState> read_unit_state();

// Whether the unit is shut down after the error mode (and not restarted since).
// Its mode flags are read first: flags that are damaged or cannot be read are
// recorded as the platform's failure, so that a command checked with this refuses
// before it changes anything.
bool unit_shut_down();

// Whether the library can have the unit's key phrase (a cipher or digest call
// that failed tells nothing of why).
bool key_phrase_readable();
// Why the configuration tree could not be digested: a missing key phrase, or the tree.
std::string digest_problem();
// Why the tree could not be checked against its seal: the seal itself, or the digest.
std::string seal_check_problem();

}  // namespace fipsctl
