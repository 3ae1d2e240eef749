// SPDX-License-Identifier: Apache-2.0
// Random bytes, ticks and the device identity of the simulated unit.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/appliance.h"
#include "platform/host.h"
#include "sim/config_db.h"
#include "sim/in_unit.h"
#include "sim/sim.h"
#include "util/io.h"

namespace {

constexpr unsigned long kTicksPerSecond = 100;

cfg_debug_zone &identity() {
  static cfg_debug_zone zone{};
  return zone;
}

}  // namespace

extern "C" {

struct cfg_debug_zone *nCfg_debug_zone = nullptr;

// The library does not look at the count: a generator that came up short is
// recorded for the caller (sim::random_record) and in the diagnostics.
int get_rnd_bytes(unsigned char *buffer, int length) {
  int done = 0;
  while (done < length) {
    ssize_t n = ::getrandom(buffer + done, static_cast<std::size_t>(length - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      sim::RandomRecord &record = sim::random_record();
      record.generator_gave = done;
      record.generator_wanted = length;
      record.generator_error = error;
      message("get_rnd_bytes: the platform's generator gave %d of %d bytes: %s\n", done, length,
              error != 0 ? std::strerror(error) : "no more");
      errno = error;
      break;
    }
    done += static_cast<int>(n);
  }
  return done;
}

unsigned long get_current_jiffies(void) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<unsigned long>(ts.tv_sec) * kTicksPerSecond +
         static_cast<unsigned long>(ts.tv_nsec) / (1000000000UL / kTicksPerSecond);
}

}  // extern "C"

namespace sim {

RandomRecord &random_record() {
  static RandomRecord record;
  return record;
}

bool load_identity(std::string &error) {
  nCfg_debug_zone = nullptr;
  std::string text;
  if (!read_own_file(kSerialFile, text)) {
    if (errno == ENOENT) return true;
    error = "cannot read the serial number " + unit_path(kSerialFile) + ": " + reason(errno);
    return false;
  }
  std::string serial = text.substr(0, text.find('\n'));
  if (serial.empty()) return true;
  std::memset(&identity(), 0, sizeof identity());
  std::strncpy(identity().sn_real, serial.c_str(), sizeof identity().sn_real - 1);
  nCfg_debug_zone = &identity();
  return true;
}

}  // namespace sim
