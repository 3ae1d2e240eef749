// SPDX-License-Identifier: Apache-2.0
// The power-cut test's guest side, on the test's disk mounted at /data:
//   fips-vm-power-cut write [ACK...]
// first checks every file the library wrote before the last cut against the
// last step the previous boot acknowledged on the console (ACK, the words of
// that "ack" line; none on a fresh disk), then writes in a loop until the test
// kills the guest. Each step is acknowledged only once the library's call has
// returned, so a file must hold what its last acknowledged write left, or the
// whole content of the write in flight at the cut.
// Only ever run inside the guest.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fips/fips.h"
#include "platform/host.h"
#include "sim/fips_sim.h"
#include "sim/sim.h"
#include "tests/vm/guest_check.h"
#include "tests/vm/power_cut_rounds.h"

namespace {

using namespace vm;

constexpr const char *kUnitDir = "/run/unit";
// The admin password of the guest's unit, fixed so that every boot writes the same script.
constexpr const char *kPassword = "SH2powercutpowercutpowercutpowercutpowercutpowercutpowercut0000";

class Writer {
 public:
  // Goes on with the step after the last one acknowledged, in its round, so
  // that the step in flight at the next cut is always the one after the last
  // acknowledged, whichever boot that was in.
  Writer(const Ack &ack, long scripts) : ack_(ack) {
    ack_.scripts = scripts;
    if (!ack.any) return;
    step_ = ack.step + 1 == kSteps ? kEnable : ack.step + 1;
    round_ = step_ == kEnable ? ack.round + 1 : ack.round;
  }

  [[noreturn]] void run() {
    ::mkdir("/data/config", 0755);
    for (;;) {
      switch (step_) {
        case kEnable:
          step_enable();
          break;
        case kToken:
          step_token();
          break;
        case kSeal:
          step_seal();
          break;
        case kSeed:
        case kReseed:
          step_seed(step_);
          break;
        case kZero:
          step_zero();
          break;
        default:
          step_copy();
          break;
      }
      if (++step_ == kSteps) {
        step_ = kEnable;
        ++round_;
      }
    }
  }

 private:
  void acknowledge(int step) {
    ack_.any = true;
    ack_.round = round_;
    ack_.step = step;
    std::fprintf(stderr, "ack %s %ld %ld %d %s\n", kStepNames[step], round_, ack_.scripts, ack_.token_mode,
                 ack_.state.empty() ? "-" : ack_.state.c_str());
    // Out of the serial port before the next step starts: the test takes the
    // last line it saw as the last step done, and the next as the one in flight.
    ::tcdrain(STDERR_FILENO);
  }

  void step_enable() {
    std::string seed = pattern(round_, kSeedSize, 1);
    fips_cc_settings settings{1, kReseedInterval, 1};
    if (fips_enable(reinterpret_cast<const unsigned char *>(seed.data()), static_cast<int>(seed.size()),
                    dynamic_in(round_) ? 1 : 0, &settings) != 0) {
      std::fprintf(stderr, "power-cut: fips_enable failed in round %ld\n", round_);
    }
    ++ack_.scripts;
    ack_.token_mode = dynamic_in(round_) ? 1 : 4;
    acknowledge(kEnable);
  }

  void step_seal() {
    write_durable(kTreeFile, "config round " + std::to_string(round_) + "\n");
    if (fips_hash_vpn_cfg(0) != 0) std::fprintf(stderr, "power-cut: fips_hash_vpn_cfg failed\n");
    acknowledge(kSeal);
  }

  void step_seed(int step) {
    unsigned char seed[32] = {};
    if (step == kSeed) {
      init_seeds_prng(seed);
    } else {
      reseed_prng(seed);
    }
    ack_.state = hex(seed, sizeof seed);
    acknowledge(step);
  }

  void step_zero() {
    write_durable(kZeroFile, pattern(round_, kZeroSize, 2));
    if (fips_zero_file(kZeroFile) != 0) std::fprintf(stderr, "power-cut: fips_zero_file failed\n");
    acknowledge(kZero);
  }

  void step_copy() {
    write_durable(kCopySource, pattern(round_, kCopySize, 3));
    if (fips_copyfile(kCopySource, kCopyFile) != 0) std::fprintf(stderr, "power-cut: fips_copyfile failed\n");
    acknowledge(kCopy);
  }

  void step_token() {
    int mode = token_mode_in(round_);
    if (fips_entropy_token_set(static_cast<int8_t>(mode)) != 0)
      std::fprintf(stderr, "power-cut: token set failed\n");
    ack_.token_mode = mode;
    acknowledge(kToken);
  }

  Ack ack_;
  long round_ = 0;
  int step_ = kEnable;
};

Ack parse_ack(int argc, char **argv) {
  Ack ack;
  if (argc < 7) return ack;
  ack.any = true;
  for (int step = 0; step < kSteps; ++step) {
    if (std::strcmp(argv[2], kStepNames[step]) == 0) ack.step = step;
  }
  ack.round = std::atol(argv[3]);
  ack.scripts = std::atol(argv[4]);
  ack.token_mode = std::atoi(argv[5]);
  ack.state = std::strcmp(argv[6], "-") == 0 ? "" : argv[6];
  return ack;
}

// The guest's unit for the appliance's services, with a fixed admin password.
bool set_up_unit() {
  ::mkdir("/data/etc", 0755);
  // The deployment's key phrase, for the seal's keyed digest: root's alone.
  write_durable("/data/etc/.fips_key_phrase", pattern(0, FIPS_KEY_PHRASE_SIZE, 4), 0600);
  if (sim_init_unit(kUnitDir) != 0) return false;
  std::string config_path = std::string(kUnitDir) + "/sim/config.conf";
  std::string config;
  read_file(config_path.c_str(), config);
  const std::string key = "set password ENC ";
  std::size_t at = config.find(key);
  if (at == std::string::npos) return false;
  at += key.size();
  config.replace(at, config.find('\n', at) - at, kPassword);
  write_durable(config_path.c_str(), config);
  if (sim_set_unit(kUnitDir) != 0) return false;
  // The token is never attached: seeding must not wait for it.
  return sim::set_fips_cc(1);
}

}  // namespace

int main(int argc, char **argv) {
  if (!vm::in_guest()) {
    std::fprintf(stderr, "%s runs only inside the vm tests' guest\n", argv[0]);
    return 2;
  }
  if (argc < 2 || std::strcmp(argv[1], "write") != 0) {
    std::fprintf(stderr, "usage: fips-vm-power-cut write [ACK...]\n");
    return 2;
  }
  if (!set_up_unit()) {
    std::fprintf(stderr, "power-cut: cannot set up the unit: %s\n", sim_last_error());
    return 1;
  }
  Ack ack = parse_ack(argc, argv);
  long scripts = check_after_cut(ack);
  std::fprintf(stderr, "power-cut: writing\n");
  Writer(ack, scripts).run();
}
