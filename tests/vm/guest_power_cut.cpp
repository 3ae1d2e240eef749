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
#include <cstring>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "platform/host.h"
#include "sim/fips_sim.h"
#include "sim/sim.h"
#include "tests/vm/guest_check.h"

namespace {

constexpr const char *kUnitDir = "/run/unit";
constexpr const char *kSeedFile = "/data/etc/fips_sys";
constexpr const char *kScriptFile = "/data/etc/system.fips.cfg";
constexpr const char *kTokenFile = "/data/etc/entropy_token.dat";
constexpr const char *kStateFile = "/data/etc/prng_state";
constexpr const char *kSealFile = "/data/etc/fips_vpn_cfg_hashs.dat";
constexpr const char *kTreeFile = "/data/config/tree.conf";
constexpr const char *kZeroFile = "/data/zeroed.dat";
constexpr const char *kCopySource = "/data/copy-source.dat";
constexpr const char *kCopyFile = "/data/copy.dat";
constexpr std::size_t kSeedSize = 64;
constexpr std::size_t kZeroSize = 3000;
constexpr std::size_t kCopySize = 70000;
constexpr int kReseedInterval = 3600;
// The admin password of the guest's unit, fixed so that every boot writes the same script.
constexpr const char *kPassword = "SH2powercutpowercutpowercutpowercutpowercutpowercutpowercut0000";

// The steps of one round, in order; each is acknowledged once it has returned.
// The token setting follows enable at once: seeding with the token required would wait for it.
enum Step { kEnable, kToken, kSeal, kSeed, kReseed, kZero, kCopy, kSteps };
constexpr const char *kStepNames[kSteps] = {"enable", "token", "seal", "seed", "reseed", "zero", "copy"};

// What the last acknowledged step left: its round and step, the number of
// whole scripts in the bootstrap file, the token mode set last (1: no file),
// and the saved PRNG state in hex.
struct Ack {
  bool any = false;
  long round = -1;
  int step = kCopy;
  long scripts = 0;
  int token_mode = 1;
  std::string state;
};

// The bytes a file written in round `round` holds: never all zero, never
// the same for two rounds or two files.
std::string pattern(long round, std::size_t size, std::size_t salt) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(1 + (static_cast<unsigned long>(round) * 131 + i * 7 + salt * 29) % 255);
  }
  return bytes;
}

bool read_file(const char *path, std::string &out) {
  out.clear();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return true;
}

// The test's own files are written whole and durable (beside, synced,
// renamed, the directory synced), so that "untouched" means one content.
void write_durable(const char *path, const std::string &bytes, mode_t mode = 0644) {
  std::string temp = std::string(path) + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0) {
    std::fprintf(stderr, "power-cut: cannot write %s\n", temp.c_str());
  }
  ::close(fd);
  ::rename(temp.c_str(), path);
  std::string dir(path, std::strrchr(path, '/') - path);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dfd);
  ::close(dfd);
}

std::string hex(const unsigned char *bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The script one enable appends, the library's sections in order.
std::string expected_script(bool dynamic_token) {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = ::open_memstream(&text, &size);
  std::fprintf(stream,
               "config system fips-cc\nset status enable\nset reseed-interval %d\nset entropy-token %s\n"
               "set ssl-client-restrict enable\nend\n\n",
               kReseedInterval, dynamic_token ? "dynamic" : "enable");
  fips_zolconf_add_admin_passwd(stream);
  fips_zolconf_add_intf_reset(stream);
  fips_zolconf_add_global_settings(stream);
  fips_zolconf_add_dns_settings(stream);
  fips_zolconf_disable_upload(stream);
  std::fclose(stream);
  std::string script(text, size);
  std::free(text);
  return script;
}

// Round r enables with the token optional in even rounds, required in odd
// ones, and then sets it not used in even rounds, optional in odd ones.
bool dynamic_in(long round) { return round % 2 == 0; }
int token_mode_in(long round) { return round % 2 == 0 ? 2 : 1; }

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

  // The file's mode as the library reads it: 1 when there is no file.
  void check_token() {
    std::string text;
    bool present = read_file(kTokenFile, text);
    unsigned long seconds = 0;
    int mode = 0;
    bool parsed = present && std::sscanf(text.c_str(), "%lu,%d", &seconds, &mode) == 2 &&
                  text == std::to_string(seconds) + "," + std::to_string(mode);
    int found = present ? (parsed ? mode : -100) : 1;
    // The token mode is written by enable (1 or 4) and by the token step (2 or 1).
    int flight = in_flight(kEnable)  ? (dynamic_in(flight_round_) ? 1 : 4)
                 : in_flight(kToken) ? token_mode_in(flight_round_)
                                     : ack_.token_mode;
    // The unit comes up with the mode the file holds (no mode is stored yet after a boot).
    int loaded = is_fips_entropy_token_enabled();
    bool ok = (found == (ack_.any ? ack_.token_mode : 1) || found == flight) && loaded == found;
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
  Checker checker(ack);
  checker.run();
  std::fprintf(stderr, "power-cut: writing\n");
  Writer(ack, checker.scripts()).run();
}
