// SPDX-License-Identifier: Apache-2.0
// Random bytes and ticks of the simulated unit.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/appliance.h"
#include "sim/sim.h"

namespace {

constexpr unsigned long kTicksPerSecond = 100;

}  // namespace

extern "C" {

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

}  // namespace sim
