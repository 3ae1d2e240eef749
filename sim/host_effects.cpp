// The host effects of the simulated unit: recorded in <unit>/sim/effects.log,
// never performed. Only the waits are real, since waiting harms nothing.
// The random-device commands are answered in random_device.cpp.
#include <sys/reboot.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/host.h"
#include "sim/locked_file.h"
#include "sim/sim.h"

namespace sim {

void append_effect(const std::string &effect) {
  if (!append_line(kEffectsLog, effect)) record_failure("cannot write " + unit_path(kEffectsLog), errno);
}

namespace {

std::string hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

}  // namespace
}  // namespace sim

extern "C" {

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
