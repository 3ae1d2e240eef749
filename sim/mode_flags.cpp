// SPDX-License-Identifier: Apache-2.0
// The mode flags of the simulated unit, in <unit>/sim/flags.
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "fips/mode.h"
#include "platform/appliance.h"
#include "sim/locked_file.h"
#include "sim/sim.h"

namespace sim {
namespace {

// The values the platform holds for each flag; anything else is a damaged file.
bool valid_switch(long value) { return value == 0 || value == 1; }
bool valid_token_mode(long value) {
  return value == FIPS_ENTROPY_TOKEN_NOT_STORED || value == FIPS_ENTROPY_TOKEN_OPTIONAL ||
         value == FIPS_ENTROPY_TOKEN_NOT_USED || value == FIPS_ENTROPY_TOKEN_REQUIRED;
}

struct Field {
  const char *key;
  int Flags::*member;
  bool (*valid)(long);
};

constexpr Field kFields[] = {{"fips_mode", &Flags::fips_mode, valid_switch},
                             {"fips_cc", &Flags::fips_cc, valid_switch},
                             {"entropy_token", &Flags::entropy_token, valid_token_mode}};

// Exactly one "key=value" line per flag, each value in its range; anything else
// says why. Read as "all off" instead, a damaged file would let checks pass.
bool parse(const std::string &text, Flags &flags, std::string &why) {
  if (text.empty()) return why = "missing or empty", false;
  bool seen[std::size(kFields)] = {};
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::size_t equals = line.find('=');
    const Field *field = nullptr;
    for (const Field &f : kFields) {
      if (line.compare(0, equals, f.key) == 0 && equals == std::char_traits<char>::length(f.key)) field = &f;
    }
    const std::string where = "line " + std::to_string(number) + ": ";
    if (field == nullptr) return why = where + "not a flag", false;
    bool &was_seen = seen[field - kFields];
    if (was_seen) return why = where + field->key + " given twice", false;
    was_seen = true;
    const char *value = line.c_str() + equals + 1;
    char *end = nullptr;
    errno = 0;
    long number_value = std::strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || !field->valid(number_value))
      return why = where + field->key + " out of range", false;
    flags.*(field->member) = static_cast<int>(number_value);
  }
  for (const Field &f : kFields) {
    if (!seen[&f - kFields]) return why = std::string("no ") + f.key, false;
  }
  return true;
}

std::string format(const Flags &flags) {
  return "fips_mode=" + std::to_string(flags.fips_mode) + "\nfips_cc=" + std::to_string(flags.fips_cc) +
         "\nentropy_token=" + std::to_string(flags.entropy_token) + "\n";
}

// Records which call on the flags or their lock failed, naming the file; false.
bool cannot(const FileFailure &failure) {
  int error = errno;
  record_failure("cannot " + failure.verb + " " + unit_path(failure.file), error);
  return false;
}

void damaged(const std::string &why) { record_failure(unit_path(kFlagsFile) + " is damaged (" + why + ")"); }

// Changes the flags under the lock; a damaged file is left as it is, never overwritten.
bool update(void (*change)(Flags &, int), int value) {
  bool parsed = false;
  std::string why;
  FileFailure failure;
  bool written = with_locked_file(
      kFlagsFile,
      [&](std::string &text) {
        Flags flags;
        parsed = parse(text, flags, why);
        if (!parsed) return;
        change(flags, value);
        text = format(flags);
      },
      &failure);
  if (!written) return cannot(failure);
  if (!parsed) damaged(why);
  return parsed;
}

bool refuse(const char *what, int value) {
  record_failure("refused " + std::string(what) + " " + std::to_string(value) + " for " +
                 unit_path(kFlagsFile));
  return false;
}

}  // namespace

std::optional<Flags> read_flags() {
  std::string text;
  FileFailure failure;
  if (!with_locked_file(
          kFlagsFile, [&](std::string &t) { text = t; }, &failure)) {
    cannot(failure);
    return std::nullopt;
  }
  Flags flags;
  std::string why;
  if (!parse(text, flags, why)) {
    damaged(why);
    return std::nullopt;
  }
  return flags;
}

bool set_fips_cc(int on) {
  return update([](Flags &f, int v) { f.fips_cc = v != 0 ? 1 : 0; }, on);
}

bool restart() {
  // The record of the restart is what ends the error mode and a shutdown, so
  // it is written last, once the flags and the interfaces are as after one.
  const bool flags = update(
      [](Flags &f, int) {
        f.fips_cc = f.fips_mode != 0 ? 1 : 0;
        f.entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
      },
      0);
  if (!flags || !power_up_interfaces()) return false;
  // Without its record the unit still counts as shut down: no restart took place.
  if (append_line(kEffectsLog, "restart")) return true;
  record_failure("cannot write " + unit_path(kEffectsLog), errno);
  return false;
}

}  // namespace sim

// Flags that cannot be read answer as the stricter state: FIPS and FIPS-CC mode
// on, so the self-tests run and the checks apply, and the entropy-token mode not
// stored, so the library reads its own setting file. The failure is recorded.
extern "C" {

int get_init0_fips_mode(void) {
  std::optional<sim::Flags> flags = sim::read_flags();
  return flags ? flags->fips_mode : 1;
}

void set_init0_fips_mode(int on) {
  if (!sim::valid_switch(on)) return static_cast<void>(sim::refuse("FIPS mode", on));
  sim::update([](sim::Flags &f, int v) { f.fips_mode = v; }, on);
}

int get_init0_entropy_token(void) {
  std::optional<sim::Flags> flags = sim::read_flags();
  return flags ? flags->entropy_token : FIPS_ENTROPY_TOKEN_NOT_STORED;
}

void set_init0_entropy_token(int mode) {
  if (mode == FIPS_ENTROPY_TOKEN_NOT_STORED || !sim::valid_token_mode(mode))
    return static_cast<void>(sim::refuse("entropy-token mode", mode));
  sim::update([](sim::Flags &f, int v) { f.entropy_token = v; }, mode);
}

int is_fips_cc_enabled(void) {
  std::optional<sim::Flags> flags = sim::read_flags();
  return flags ? flags->fips_cc : 1;
}

}  // extern "C"
