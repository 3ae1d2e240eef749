// SPDX-License-Identifier: Apache-2.0
// The host effects of the simulated unit: recorded in <unit>/sim/effects.log,
// never performed. Only the waits are real, since waiting harms nothing.
// The random-device commands are answered in random_device.cpp.
#include <fcntl.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/host.h"
#include "sim/in_unit.h"
#include "sim/sim.h"
#include "util/io.h"

namespace sim {
namespace {

std::string hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

}  // namespace
}  // namespace sim

extern "C" {

const char *host_root(void) { return sim::unit_root(); }

// The phrase lives in a file of the unit that only its owner may read.
int host_key_phrase(unsigned char phrase[FIPS_KEY_PHRASE_SIZE]) {
  fips::UniqueFd fd = sim::open_regular_in_unit(sim::kKeyPhraseFile, O_RDONLY | O_NOFOLLOW);
  struct stat st {};
  bool ok = fd && ::fstat(fd.get(), &st) == 0 && (st.st_mode & 077) == 0 &&
            st.st_size == static_cast<off_t>(FIPS_KEY_PHRASE_SIZE) &&
            fips::read_exact(fd.get(), phrase, FIPS_KEY_PHRASE_SIZE);
  return ok ? 0 : -1;
}

int host_reboot(int command) {
  std::string effect = "reboot " + sim::hex(static_cast<unsigned int>(command));
  if (command == static_cast<int>(RB_ENABLE_CAD)) effect += " (Ctrl-Alt-Del restarts at once)";
  if (command == static_cast<int>(RB_AUTOBOOT)) effect += " (restart)";
  sim::append_effect(effect);
  return 0;
}

int host_iopl(int level) {
  sim::append_effect("iopl " + std::to_string(level));
  return 0;
}

void host_outb(unsigned char value, unsigned short port) {
  sim::append_effect("outb " + sim::hex(value) + " port " + sim::hex(port));
}

int host_system(const char *command) {
  sim::append_effect(std::string("command ") + (command != nullptr ? command : "(null)"));
  return 0;
}

unsigned int host_sleep(unsigned int seconds) { return ::sleep(seconds); }

}  // extern "C"
