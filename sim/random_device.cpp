// SPDX-License-Identifier: Apache-2.0
// The random-device commands of the simulated unit, issued on <unit>/dev/urandom.
// A feed is recorded as its count and a short digest of the seed, never the seed
// itself: the effects log is readable by anyone who can read the unit. The
// generator tests pass unless the unit is set to fail them (<unit>/sim/rng_fail),
// or this process was (a self-test broken on purpose).
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/host.h"
#include "sim/in_unit.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"
#include "util/hex.h"
#include "util/io.h"
#include "util/wiped.h"

namespace sim {
namespace {

// Enough of the seed's SHA-256 to tell two feeds apart, too little to stand for the seed.
constexpr std::size_t kDigestBytesShown = 4;

constexpr const char *kRngFailFile = "sim/rng_fail";

bool &rng_tests_fail_here() {
  static bool on = false;
  return on;
}

std::string command_text(unsigned long command) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", command);
  return std::string("random-device command ") + text;
}

// Why `fd` cannot take these commands, "" when it is the unit's own /dev/urandom,
// the only device they are for: a plain file in the simulator, a character
// device on a unit of its own. Anything else there takes no command, as the
// kernel's ioctl on a directory or FIFO answers ENOTTY.
std::string refusal(int fd) {
  struct stat opened {};
  struct stat device {};
  if (::fstat(fd, &opened) != 0 ||
      ::stat(unit_path(fips::below_root(fips::kUrandomDevice)).c_str(), &device) != 0 ||
      opened.st_dev != device.st_dev || opened.st_ino != device.st_ino)
    return "not on the unit's /dev/urandom";
  if (!S_ISREG(opened.st_mode) && !S_ISCHR(opened.st_mode)) return "the unit's /dev/urandom is no device";
  return "";
}

std::string seed_digest(const unsigned char *seed) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(seed, FIPS_FEED_SEED_SIZE, digest, &size, EVP_sha256(), nullptr) != 1) return "unavailable";
  return fips::to_hex(digest, kDigestBytesShown);
}

int refuse_feed(const std::string &why, int error) {
  random_record().feed_refused = why;
  append_effect(command_text(FIPS_RANDOM_FEED) + " (feed) refused: " + why);
  errno = error;
  return -1;
}

int feed(const void *arg) {
  if (arg == nullptr) return refuse_feed("no record", EFAULT);
  fips::Wiped<fips_feed_record> record;
  std::memcpy(record.data(), arg, record.size());
  const std::int32_t count = record->count;
  std::string digest = seed_digest(record->seed);
  record.wipe();
  append_effect(command_text(FIPS_RANDOM_FEED) + " (feed): count " + std::to_string(count) +
                ", seed sha256 " + digest + "...");
  ++random_record().feeds;
  return 0;
}

int generator_test(unsigned long command) {
  if (rng_tests_fail_here()) {
    append_effect(command_text(command) +
                  " (generator test): failed, as this run is set to (selftest --break rng)");
    errno = EIO;
    return -1;
  }
  if (rng_tests_fail()) {
    append_effect(command_text(command) + " (generator test): failed, as the unit is set to (rng-fail on)");
    errno = EIO;
    return -1;
  }
  append_effect(command_text(command) + " (generator test): passed");
  return 0;
}

}  // namespace

bool rng_tests_fail() {
  // Read as the simulator's other files are: a link or a FIFO in its place is
  // never followed nor waited on, and sets nothing.
  std::string text;
  std::istringstream in(read_own_file(kRngFailFile, text) ? text : std::string());
  std::string word;
  return static_cast<bool>(in >> word) && word == "on";
}

void fail_rng_tests_here(bool on) { rng_tests_fail_here() = on; }

bool set_rng_tests_fail(bool on, std::string &error) {
  const std::string path = unit_path(kRngFailFile);
  if (!on) {
    const std::filesystem::path file(kRngFailFile);
    fips::UniqueFd dir = open_in_unit(file.parent_path().string(), O_PATH | O_DIRECTORY);
    if (!dir || (::unlinkat(dir.get(), file.filename().c_str(), 0) != 0 && errno != ENOENT)) {
      error = "cannot remove " + path + ": " + reason(errno);
      return false;
    }
    return true;
  }
  static constexpr char kOn[] = "on\n";
  fips::UniqueFd fd = open_regular_in_unit(kRngFailFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (!fd || !fips::write_all(fd.get(), kOn, sizeof kOn - 1) || ::close(fd.release()) != 0) {
    error = "cannot write " + path + ": " + reason(errno);
    return false;
  }
  return true;
}

}  // namespace sim

extern "C" int host_random_ioctl(int fd, unsigned long command, void *arg) {
  try {
    if (const std::string why = sim::refusal(fd); !why.empty()) {
      if (command == FIPS_RANDOM_FEED) return sim::refuse_feed(why, ENOTTY);
      sim::append_effect(sim::command_text(command) + " refused: " + why);
      errno = ENOTTY;
      return -1;
    }
    switch (command) {
      case FIPS_RANDOM_FEED:
        return sim::feed(arg);
      case FIPS_RANDOM_GENERATOR_TEST:
      case FIPS_RANDOM_GENERATOR_TEST_FLAGGED:
        return sim::generator_test(command);
      case FIPS_RANDOM_GENERATOR_TESTS_OFF:
        sim::append_effect(sim::command_text(command) + " (generator tests off)");
        return 0;
      default:
        sim::append_effect(sim::command_text(command) + " refused: no such command");
        errno = ENOTTY;
        return -1;
    }
  } catch (const std::exception &) {
    errno = EIO;
    return -1;
  }
}
