// SPDX-License-Identifier: Apache-2.0
#include "frame/unit_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "fips/fips.h"
#include "fips/mode.h"
#include "sim/in_unit.h"
#include "sim/log_reader.h"
#include "util/event_ids.h"
#include "util/fixed_paths.h"
#include "util/io.h"
#include "util/record_sizes.h"
#include "util/wiped.h"

namespace fipsctl {
namespace {

using fips::kConfigSealFile;
constexpr off_t kSealSize = fips::kDigestSize;  // HMAC-SHA256

// read_unit_state reports the presence of these files in this order.
const char *const kKeyFiles[] = {fips::kSeedFile,      fips::kEntropyTokenFile, fips::kConfigSealFile,
                                 fips::kPrngStateFile, fips::kSignatureRecord,  fips::kScriptFile};

// ENOTDIR counts as missing too: when a parent of the path is not a directory, the file cannot
// exist, so callers report it absent rather than unreadable.
bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether a file is there, as itself: a link in its place is present too.
std::string presence(const char *file) {
  sim::UnitName name = sim::UnitName::resolve(file, false);
  struct stat st {};
  if (name && name.status(st)) return "present";
  // errno describes the failure only when the name resolved and its status call failed; a name
  // that did not resolve carries its own error.
  int error = name ? errno : name.error();
  return missing(error) ? "absent" : "cannot be examined";
}

// The whole rest of the word must be a number: with prefix "id=", "id=32" gives 32, while "id=32x"
// gives none because stol uses 2 of the 3 characters left. "id=" alone and a value too large for
// long make stol throw, which also ends as none.
std::optional<long> number_after(const std::string &word, const std::string &prefix) {
  if (word.rfind(prefix, 0) != 0) return std::nullopt;
  try {
    std::size_t used = 0;
    long value = std::stol(word.substr(prefix.size()), &used);
    if (used == word.size() - prefix.size()) return value;
  } catch (const std::exception &) {
  }
  return std::nullopt;
}

// What keeps the seal from being read as the library reads it (a link followed
// inside the unit, anything but a regular file refused); none when nothing does.
std::optional<Finding> seal_file_problem() {
  const std::string seal = kConfigSealFile;
  sim::UnitName name = sim::UnitName::resolve(kConfigSealFile, false);
  struct stat st {};
  if (!name || !name.status(st)) {
    int error = name ? errno : name.error();
    if (missing(error)) return Finding{finding::kAbsent, seal + " is missing"};
    return Finding{finding::kUnreadable, seal + ": " + sim::reason(error)};
  }
  fips::UniqueFd fd = sim::open_regular_in_unit(kConfigSealFile, O_RDONLY);
  if (!fd) {
    // Saved at once, since the calls that build the message may change errno. A link that leads
    // nowhere passes the status check above and is found missing here.
    const int error = errno;
    if (missing(error)) return Finding{finding::kAbsent, seal + " is missing"};
    // st still describes the name itself, so only a directory standing directly in the seal's
    // place gets this wording.
    const bool directory = error == EINVAL && S_ISDIR(st.st_mode);
    return Finding{finding::kUnreadable, seal + ": " + (directory ? "is a directory" : sim::reason(error))};
  }
  // Only a seal shorter than the 32-byte digest is a problem here: one of 20 bytes is reported as
  // "holds 20 bytes, not 32", while a longer one passes.
  if (::fstat(fd.get(), &st) == 0 && st.st_size < kSealSize)
    return Finding{finding::kUnreadable, seal + " holds " + std::to_string(st.st_size) + " bytes, not " +
                                             std::to_string(kSealSize)};
  return std::nullopt;
}

// The file is examined before the mode flag, so a missing or short seal is reported even while
// FIPS-CC mode is off. A negative result from the library is no verdict, and seal_check_problem
// then looks for the reason.
Finding seal_finding(const sim::Flags &flags) {
  if (std::optional<Finding> problem = seal_file_problem()) return *problem;
  if (flags.fips_cc == 0) return {finding::kNotChecked, ""};
  const int result = fips_check_vpn_cfg(0);
  if (result >= 0) return {result == 1 ? finding::kMatch : finding::kMismatch, ""};
  return {finding::kUnreadable, seal_check_problem()};
}

Finding images_finding() {
  // This call must come first: failed_image_check reads the record that the library's latest image
  // check left behind.
  if (fips_check_firmware(0) == 1) return {finding::kMatch, ""};
  Finding found = failed_image_check();
  // A mismatch has no error to report: the verdict is the answer.
  if (found.state == finding::kMismatch) found.error.clear();
  return found;
}

}  // namespace

// Call this only after a check that failed, because any recorded result of zero or more is
// reported as a mismatch. A negative result with error 0 becomes "ended early".
Finding failed_image_check() {
  if (!sim::last_image_check()) return {finding::kUnreadable, "the library checked no image"};
  const sim::ImageCheck &check = *sim::last_image_check();
  if (check.result >= 0) return {finding::kMismatch, check.file + " does not match its signature"};
  if (missing(check.error)) return {finding::kAbsent, check.file + " is missing"};
  return {finding::kUnreadable,
          check.file + ": " + (check.error != 0 ? sim::reason(check.error) : "ended early")};
}

std::optional<bool> Finding::matches() const {
  if (state == finding::kMatch) return true;
  if (state == finding::kMismatch) return false;
  return std::nullopt;
}

// For example, "T id=5 level=2 user=bob zone=a down" gives time "T", id 5, level 2, origin
// user=bob and text "zone=a down". The first word outside the three origin keys starts the text,
// even if it holds an equals sign.
Event parse_event(const std::string &line) {
  // "<time> id=<id> level=<level> <origin words> <text>"
  std::vector<std::pair<std::size_t, std::string>> words;  // where each word starts, and it
  for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;
       at = line.find_first_not_of(' ', at)) {
    // The last word has no space after it, so find returns npos and min ends the word at the end
    // of the line.
    std::size_t end = std::min(line.find(' ', at), line.size());
    words.emplace_back(at, line.substr(at, end - at));
    at = end;
  }
  Event event;
  if (words.size() < 3 || !(event.id = number_after(words[1].second, "id=")) ||
      !(event.level = number_after(words[2].second, "level="))) {
    // The id may already be set when the level fails to parse, so the event is reset before the
    // line is kept as torn.
    event = Event{};
    event.torn = true;
    event.text = line;
    return event;
  }
  event.time = words[0].second;
  std::size_t i = 3;
  for (; i < words.size(); ++i) {
    const std::string &word = words[i].second;
    const std::size_t equals = word.find('=');
    const std::string key = word.substr(0, equals);
    if (equals == std::string::npos || (key != "category" && key != "user" && key != "origin")) break;
    event.origin.emplace_back(key, word.substr(equals + 1));
  }
  // Cut from the line itself rather than joined from the words, so the spacing inside the text is
  // kept.
  if (i < words.size()) event.text = line.substr(words[i].first);
  return event;
}

void each_last_event(std::size_t count, const std::function<void(const std::string &)> &line) {
  sim::LogReader log(sim::kEventLog);
  // Lines logged while this reads come after the last `count`: they are not shown.
  std::size_t left = count;
  log.each_line(log.start_of_last(count), [&](const std::string &text) {
    // Reading goes on to the end of the log, but nothing more is handed over; a count of 0 hands
    // over no line.
    if (left == 0) return;
    --left;
    line(text);
  });
}

std::vector<std::string> last_events(std::size_t count) {
  std::vector<std::string> events;
  each_last_event(count, [&events](const std::string &line) { events.push_back(line); });
  return events;
}

// Replays the whole effects log, and the last of the two words decides: shutdown, restart,
// shutdown means down. False is also the answer when the flags cannot be read, so a caller must
// check the platform failure to tell the two apart.
bool unit_shut_down() {
  if (!sim::read_flags()) return false;
  bool down = false;
  sim::LogReader(sim::kEffectsLog).each_line(0, [&down](const std::string &effect) {
    if (effect == "shutdown") down = true;
    if (effect == "restart") down = false;
  });
  return down;
}

bool key_phrase_readable() {
  // The key is fetched only to learn whether that works; its bytes stay in the wiped buffer and
  // are not returned.
  fips::Wiped<unsigned char[16]> key;
  return fips_get_key(key.data(), static_cast<int>(key.size())) != nullptr;
}

// Works by elimination, so it holds only after a digest has failed: if the key phrase can be read,
// the tree is blamed.
std::string digest_problem() {
  return key_phrase_readable()
             ? "an entry of " + std::string(fips::kConfigTree) + " cannot be read or leaves the tree"
             : "the unit's key phrase cannot be read";
}

std::string seal_check_problem() {
  std::optional<Finding> problem = seal_file_problem();
  if (!problem) return digest_problem();
  if (problem->state == finding::kAbsent)
    return "the seal " + std::string(kConfigSealFile) + " is missing (seal-config makes it)";
  return "the seal " + problem->error;
}

SeedKey read_seed_key() {
  using State = SeedKey::State;
  const std::string file = fips::kSeedFile;
  fips::UniqueFd fd = sim::open_regular_in_unit(file, O_RDONLY);
  if (!fd) {
    if (missing(errno)) return {State::kMissing, file + " is missing"};
    return {State::kUnreadable, file + " cannot be read: " + sim::reason(errno)};
  }
  // The library keeps at most this much of it.
  fips::Wiped<unsigned char[fips::kSeedKeySize]> key;
  const ssize_t n = fips::read_full(fd.get(), key.data(), key.size());
  if (n < 0) return {State::kUnreadable, file + " cannot be read: " + sim::reason(errno)};
  // This test must precede the one for zeros, since all_of is true for an empty range and would
  // report an empty file as holding only zeros.
  if (n == 0) return {State::kEmpty, file + " is empty"};
  unsigned char *end = key.data() + n;
  if (std::all_of(key.data(), end, [](unsigned char byte) { return byte == 0; }))
    return {State::kZeros, file + " holds only zeros"};
  return {};
}

namespace {

// How the token setting file disagrees with the stored mode `mode`, where that
// shows without reading its text: a missing file loads as the token optional, one
// that cannot be read as the token required. "" when it does not show.
std::string token_file_differs(int mode) {
  const std::string file = fips::kEntropyTokenFile;
  if (sim::open_regular_in_unit(file, O_RDONLY)) return {};
  // Kept before the message is built. With a stored mode of 4 and no file, the answer is that the
  // file is absent, which loads as mode 1.
  const int error = errno;
  if (missing(error))
    return mode == FIPS_ENTROPY_TOKEN_OPTIONAL ? "" : file + " is absent, which loads as mode 1";
  return mode == FIPS_ENTROPY_TOKEN_REQUIRED
             ? ""
             : file + " cannot be read (" + sim::reason(error) + "), which loads as mode 4";
}

}  // namespace

std::optional<UnitState> read_unit_state() {
  std::optional<sim::Flags> flags = sim::read_flags();
  if (!flags) return std::nullopt;
  UnitState state;
  state.flags = *flags;
  // Taken from the flags as first read, before the library call below can store a mode and make it
  // look as if it had been stored all along.
  state.token_mode_stored = flags->entropy_token != FIPS_ENTROPY_TOKEN_NOT_STORED;
  // Loading a mode not stored yet stores it in the flags; a report writes nothing on a
  // unit that can take no write (a read-only file system), and shows it not loaded.
  const bool read_only =
      ::faccessat(sim::unit_root_fd(), sim::kStateDir, W_OK, AT_EACCESS) != 0 && errno == EROFS;
  // The condition groups as (stored or not read-only), so the library is not asked only when the
  // mode is not stored and the unit is read-only.
  state.token_mode =
      state.token_mode_stored || !read_only ? is_fips_entropy_token_enabled() : FIPS_ENTROPY_TOKEN_NOT_STORED;
  // A mode loaded just now came from the setting file, so only a stored one is compared with it.
  if (state.token_mode_stored) state.token_file_differs = token_file_differs(state.token_mode);
  state.shut_down = unit_shut_down();
  if (state.shut_down) {
    sim::LogReader(sim::kEventLog).each_line(0, [&state](const std::string &line) {
      Event event = parse_event(line);
      // Each match replaces the one before, leaving the latest. A torn line has no id and so
      // cannot match.
      if (event.id == fips::kErrorModeEventId) state.error_event = std::move(event);
    });
  }
  state.seal = seal_finding(state.flags);
  state.images = images_finding();
  state.interfaces = sim::interface_states();
  for (const char *file : kKeyFiles) state.key_files.emplace_back(file, presence(file));
  state.seed_key = read_seed_key();
  // A seed key that cannot be read does not raise this, because none() leaves that state out.
  state.fips_mode_without_seed_key = state.flags.fips_mode != 0 && state.seed_key.none();
  // Checked last because the steps above, such as unit_shut_down, return ordinary values when the
  // platform fails; the state gathered from them is then dropped whole.
  if (!sim::platform_failure().empty()) return std::nullopt;
  return state;
}

}  // namespace fipsctl
