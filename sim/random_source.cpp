// Random bytes, ticks, the device identity and the key phrase of the simulated unit.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/appliance.h"
#include "platform/host.h"
#include "sim/sim.h"

namespace {

constexpr std::size_t kKeyPhraseSize = 108;
constexpr unsigned long kTicksPerSecond = 100;

cfg_debug_zone &identity() {
  static cfg_debug_zone zone{};
  return zone;
}

}  // namespace

extern "C" {

struct cfg_debug_zone *nCfg_debug_zone = nullptr;

int get_rnd_bytes(unsigned char *buffer, int length) {
  int done = 0;
  while (done < length) {
    ssize_t n = ::getrandom(buffer + done, static_cast<std::size_t>(length - done), 0);
    if (n <= 0) break;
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

// The phrase lives in a file of the unit that only its owner may read.
int host_key_phrase(unsigned char phrase[108]) {
  std::string path = sim::unit_path("sim/key_phrase");
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
            st.st_size == static_cast<off_t>(kKeyPhraseSize) &&
            ::read(fd, phrase, kKeyPhraseSize) == static_cast<ssize_t>(kKeyPhraseSize);
  ::close(fd);
  return ok ? 0 : -1;
}

}  // extern "C"

namespace sim {

// Loads the unit's serial number into the identity record, if the unit has one.
void load_identity() {
  nCfg_debug_zone = nullptr;
  std::ifstream in(unit_path("sim/serial_number"));
  std::string serial;
  if (!std::getline(in, serial) || serial.empty()) return;
  std::memset(&identity(), 0, sizeof identity());
  std::strncpy(identity().sn_real, serial.c_str(), sizeof identity().sn_real - 1);
  nCfg_debug_zone = &identity();
}

}  // namespace sim
