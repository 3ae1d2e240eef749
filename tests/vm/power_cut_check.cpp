// SPDX-License-Identifier: Apache-2.0
// The power-cut test's check after a cut: every file the library wrote holds
// what its last acknowledged write left, or the whole content of the write in
// flight at the cut.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fips/fips.h"
#include "tests/vm/power_cut_rounds.h"

namespace vm {
namespace {

class Checker {
 public:
  explicit Checker(const Ack &ack) : ack_(ack) {
    in_flight_ = ack.step + 1 == kSteps ? kEnable : ack.step + 1;
    flight_round_ = in_flight_ == kEnable ? ack.round + 1 : ack.round;
  }

  void run() {
    check_seed_key();
    check_script();
    check_token();
    check_state();
    check_seal();
    check_zeroed();
    check_copy();
    std::fprintf(stderr, "power-cut check: %d files checked, %d torn\n", checked_, torn_);
  }

  // Whole scripts in the bootstrap file; a cut tail is taken back for the next writes.
  long scripts() const { return scripts_; }

 private:
  // The round whose write of a file a check compares with: the last one
  // acknowledged for `step`, or none (-1) when no round has reached it yet.
  long acked_round(int step) const {
    if (!ack_.any) return -1;
    return step <= ack_.step ? ack_.round : ack_.round - 1;
  }
  bool in_flight(int step) const { return in_flight_ == step; }

  void verdict(const char *file, bool whole, const std::string &what) {
    ++checked_;
    if (!whole) ++torn_;
    std::fprintf(stderr, "power-cut %s %s: %s\n", whole ? "whole" : "TORN", file, what.c_str());
  }

  void check_seed_key() {
    std::string bytes;
    struct stat st {};
    bool present = read_file(kSeedFile, bytes) && ::stat(kSeedFile, &st) == 0;
    long round = acked_round(kEnable);
    bool is_old = round < 0 ? !present : present && bytes == pattern(round, kSeedSize, 1);
    bool is_new = in_flight(kEnable) && present && bytes == pattern(flight_round_, kSeedSize, 1);
    bool mode_ok = !present || (st.st_mode & 0777) == 0600;
    verdict("seed key", (is_old || is_new) && mode_ok,
            present ? std::to_string(bytes.size()) + " bytes, mode " + std::to_string(st.st_mode & 0777) +
                          (is_old   ? ", the acknowledged key"
                           : is_new ? ", the key in flight"
                                    : ", neither key")
                    : "absent");
  }

  void check_script() {
    std::string text;
    read_file(kScriptFile, text);
    // Whole scripts, each one of the two an enable writes, then at most a cut one.
    const std::string scripts[2] = {expected_script(true), expected_script(false)};
    long whole = 0;
    std::size_t at = 0;
    bool matches = true;
    while (at < text.size()) {
      const std::string *found = nullptr;
      for (const std::string &script : scripts) {
        if (text.compare(at, script.size(), script) == 0) found = &script;
      }
      if (found != nullptr) {
        ++whole;
        at += found->size();
        continue;
      }
      std::size_t rest = text.size() - at;
      matches = false;
      for (const std::string &script : scripts) {
        if (rest < script.size() && text.compare(at, rest, script, 0, rest) == 0) matches = true;
      }
      break;
    }
    bool cut = at < text.size();
    long want = ack_.any ? ack_.scripts : 0;
    bool ok = matches && (whole == want || (in_flight(kEnable) && whole == want + 1)) &&
              (!cut || (in_flight(kEnable) && whole == want));
    verdict("bootstrap script", ok,
            std::to_string(whole) + " whole scripts (" + std::to_string(want) + " acknowledged)" +
                (cut ? ", then " + std::to_string(text.size() - at) + " bytes of the next" : "") +
                (matches ? "" : ", then bytes of no script"));
    scripts_ = whole;
    if (cut) {
      int fd = ::open(kScriptFile, O_WRONLY | O_CLOEXEC);
      if (::ftruncate(fd, static_cast<off_t>(at)) != 0 || ::fsync(fd) != 0)
        std::fprintf(stderr, "power-cut: cannot cut the script back\n");
      ::close(fd);
    }
  }

  // The file's mode as the library reads it: optional when there is no file.
  void check_token() {
    std::string text;
    bool present = read_file(kTokenFile, text);
    unsigned long seconds = 0;
    int mode = 0;
    bool parsed = present && std::sscanf(text.c_str(), "%lu,%d", &seconds, &mode) == 2 &&
                  text == std::to_string(seconds) + "," + std::to_string(mode);
    int found = present ? (parsed ? mode : -100) : FIPS_ENTROPY_TOKEN_OPTIONAL;
    // The token mode is written by enable (optional or required) and by the token step (not used or
    // optional).
    int flight = in_flight(kEnable)
                     ? (dynamic_in(flight_round_) ? FIPS_ENTROPY_TOKEN_OPTIONAL : FIPS_ENTROPY_TOKEN_REQUIRED)
                 : in_flight(kToken) ? token_mode_in(flight_round_)
                                     : ack_.token_mode;
    // The unit comes up with the mode the file holds (no mode is stored yet after a boot).
    int loaded = is_fips_entropy_token_enabled();
    bool ok = (found == (ack_.any ? ack_.token_mode : FIPS_ENTROPY_TOKEN_OPTIONAL) || found == flight) &&
              loaded == found;
    verdict("entropy-token setting", ok,
            (present ? "\"" + text + "\"" : std::string("absent")) + ", loaded as mode " +
                std::to_string(loaded));
  }

  void check_state() {
    std::string bytes;
    struct stat st {};
    bool present = read_file(kStateFile, bytes) && ::stat(kStateFile, &st) == 0;
    bool whole = present && bytes.size() == 32 && (st.st_mode & 0777) == 0600;
    bool is_old = ack_.state.empty()
                      ? !present
                      : whole && hex(reinterpret_cast<const unsigned char *>(bytes.data()), 32) == ack_.state;
    // A seeding in flight may leave its new state, whole.
    bool is_new = (in_flight(kSeed) || in_flight(kReseed)) && whole;
    verdict("PRNG state", is_old || is_new,
            present ? std::to_string(bytes.size()) + " bytes, mode " + std::to_string(st.st_mode & 0777) +
                          (is_old   ? ", the acknowledged state"
                           : is_new ? ", a state in flight"
                                    : ", not the acknowledged state")
                    : "absent");
  }

  void check_seal() {
    std::string bytes;
    bool present = read_file(kSealFile, bytes);
    bool whole = present ? bytes.size() == 32 : acked_round(kSeal) < 0;
    // Unless a seal was in flight (its tree already changed), the seal matches the tree.
    int check = present ? fips_check_vpn_cfg(0) : -1;
    bool matches = !present || in_flight(kSeal) || check == 1;
    verdict("configuration seal", whole && matches,
            present ? std::to_string(bytes.size()) + " bytes, check " + std::to_string(check) : "absent");
  }

  void check_zeroed() {
    std::string bytes;
    bool present = read_file(kZeroFile, bytes);
    bool zeros = present && bytes == std::string(kZeroSize, '\0');
    bool untouched = present && bytes == pattern(flight_round_, kZeroSize, 2);
    bool never = acked_round(kZero) < 0;
    // Zeroed by the last acknowledged step; or, with one in flight, also
    // its file untouched (or not there yet, the first time).
    bool ok = in_flight(kZero) ? zeros || untouched || (never && !present) : never ? !present : zeros;
    verdict("zeroized file", ok,
            present ? std::to_string(bytes.size()) + " bytes, " +
                          (zeros       ? "all zero"
                           : untouched ? "untouched"
                                       : "neither zero nor untouched")
                    : "absent");
  }

  void check_copy() {
    std::string bytes;
    bool present = read_file(kCopyFile, bytes);
    long round = acked_round(kCopy);
    bool is_old = round < 0 ? !present : present && bytes == pattern(round, kCopySize, 3);
    bool is_new = in_flight(kCopy) && present && bytes == pattern(flight_round_, kCopySize, 3);
    verdict("file copy", is_old || is_new,
            present ? std::to_string(bytes.size()) + " bytes" +
                          (is_old   ? ", the acknowledged copy"
                           : is_new ? ", the copy in flight"
                                    : ", neither copy")
                    : "absent");
  }

  const Ack &ack_;
  int in_flight_ = kEnable;
  long flight_round_ = 0;
  long scripts_ = 0;
  int checked_ = 0;
  int torn_ = 0;
};

}  // namespace

long check_after_cut(const Ack &ack) {
  Checker checker(ack);
  checker.run();
  return checker.scripts();
}

}  // namespace vm
