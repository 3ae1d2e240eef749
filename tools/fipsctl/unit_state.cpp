/*
 * Gathers the state of a unit from its flags, its two logs, its key files and the checks of the
 * FIPS code into one UnitState. read_unit_state does the gathering, with parse_event splitting log
 * lines and unit_shut_down replaying the effects log. The reads record trouble in
 * sim::platform_failure() rather than in their results, so it is consulted once they are done.
 * digest_problem and seal_check_problem put into words why a check gave no verdict.
 */
#include "tools/fipsctl/unit_state.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "fips/fips.h"
#include "sim/in_unit.h"
#include "src/integrity/key_material.h"
#include "src/util/event_ids.h"
#include "src/util/fixed_paths.h"

namespace fipsctl {
namespace {

using fips::kConfigSealFile;
constexpr off_t kSealSize = fips::kDigestSize;  // HMAC-SHA256

// The order here is the order in which status lists the files.
const char *const kKeyFiles[] = {fips::kSeedFile,      fips::kEntropyTokenFile, fips::kConfigSealFile,
                                 fips::kPrngStateFile, fips::kSignatureRecord,  fips::kScriptFile};

// Whether a file is there, as itself: a link in its place is present too.
std::string presence(const char *file) {
  sim::UnitName name = sim::UnitName::resolve(file, false);
  struct stat st {};
  if (name && name.status(st)) return "present";
  // errno belongs to the failed status call only if the name was resolved; otherwise the name
  // carries its own error. ENOTDIR counts as absent because a parent that is no directory cannot
  // hold the file.
  int error = name ? errno : name.error();
  return error == ENOENT || error == ENOTDIR ? "absent" : "cannot be examined";
}

// The number must fill the rest of the word: "id=12" gives 12, while "id=12x" gives none, as only
// 2 of 3 characters are used. std::stol throws on an empty or out-of-range number, which also
// gives none.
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

}  // namespace

// For example, "T id=7 level=3 category=system Unit ready" gives time "T", id 7, level 3, who
// "category=system" and text "Unit ready". The start of each word is kept so that the text can be
// cut from the line with its own spacing.
Event parse_event(const std::string &line) {
  // "<time> id=<id> level=<level> <origin words> <text>"
  std::vector<std::pair<std::size_t, std::string>> words;  // where each word starts, and it
  for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;
       at = line.find_first_not_of(' ', at)) {
    std::size_t end = std::min(line.find(' ', at), line.size());
    words.emplace_back(at, line.substr(at, end - at));
    at = end;
  }
  Event event;
  if (words.size() < 3 || !(event.id = number_after(words[1].second, "id=")) ||
      !(event.level = number_after(words[2].second, "level="))) {
    // The condition assigns while it tests, so an id may already be set when the level fails; the
    // reset drops it.
    event = Event{};
    event.text = line;  // not a line of the log's own form: all of it is the text
    return event;
  }
  event.time = words[0].second;
  std::size_t i = 3;
  for (; i < words.size(); ++i) {
    const std::string &word = words[i].second;
    if (!word.starts_with("category=") && !word.starts_with("user=") && !word.starts_with("origin=")) break;
    event.who += (event.who.empty() ? "" : " ") + word;
  }
  if (i < words.size()) event.text = line.substr(words[i].first);
  return event;
}

std::vector<std::string> last_events(std::size_t count) {
  std::vector<std::string> events = sim::read_lines(sim::kEventLog);
  // The size test keeps the subtraction within the vector. With 12 lines and a count of 5, the
  // first 7 are erased.
  if (events.size() > count) events.erase(events.begin(), events.end() - static_cast<long>(count));
  return events;
}

// The last of the two effects wins: shutdown, restart, shutdown leaves the unit down.
bool unit_shut_down() {
  bool down = false;
  for (const std::string &effect : sim::read_lines(sim::kEffectsLog)) {
    if (effect == "shutdown") down = true;
    if (effect == "restart") down = false;
  }
  return down;
}

// Works by elimination: if the key phrase can be read, the tree is to blame. Only that fact is
// needed, so the key is wiped at once.
std::string digest_problem() {
  unsigned char key[16];
  bool have_key = fips_get_key(key, sizeof key) != nullptr;
  OPENSSL_cleanse(key, sizeof key);
  return have_key ? "an entry of " + std::string(fips::kConfigTree) + " cannot be read or leaves the tree"
                  : "the unit's key phrase cannot be read";
}

// Meant for use after a check has failed: a seal that is present and long enough falls through to
// digest_problem, which names a cause in any case.
std::string seal_check_problem() {
  const std::string seal = kConfigSealFile;
  sim::UnitName name = sim::UnitName::resolve(kConfigSealFile, false);
  struct stat st {};
  if (!name || !name.status(st)) {
    int error = name ? errno : name.error();
    if (error == ENOENT) return "the seal " + seal + " is missing (seal-config makes it)";
    return "the seal " + seal + " cannot be examined: " + sim::reason(error);
  }
  if (st.st_size < kSealSize)
    return "the seal " + seal + " holds " + std::to_string(st.st_size) + " bytes, not " +
           std::to_string(kSealSize);
  return digest_problem();
}

std::optional<UnitState> read_unit_state() {
  std::optional<sim::Flags> flags = sim::read_flags();
  if (!flags) return std::nullopt;
  UnitState state;
  state.flags = *flags;
  state.token_mode = is_fips_entropy_token_enabled();
  state.shut_down = unit_shut_down();
  if (state.shut_down) {
    for (const std::string &line : sim::read_lines(sim::kEventLog)) {
      Event event = parse_event(line);
      // No break here: the log runs oldest first, so the latest matching event is the one kept.
      if (event.id == fips::kErrorModeEventId) state.error_event = event;
    }
  }
  state.seal_present = presence(kConfigSealFile) == "present";
  if (state.flags.fips_cc != 0 && state.seal_present) {
    int result = fips_check_vpn_cfg(0);
    // A negative result is no verdict and leaves seal_matches empty.
    if (result >= 0) state.seal_matches = result == 1;
  }
  state.images_verified = fips_check_firmware(0) == 1;
  state.interfaces = sim::interface_states();
  for (const char *file : kKeyFiles) state.key_files.emplace_back(file, presence(file));
  // Tested last, so that a failed read above cannot pass for an empty log or a missing file.
  if (!sim::platform_failure().empty()) return std::nullopt;
  return state;
}

}  // namespace fipsctl
