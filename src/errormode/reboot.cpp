// SPDX-License-Identifier: Apache-2.0
// Restarting the unit, after the operator's key press.
#include <sys/reboot.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fips/errormode.h"
#include "platform/host.h"

namespace {

constexpr const char *kUnmountCommand = "/bin/smit umount";
constexpr int kIoPrivilege = 3;
// The chipset's reset control register and the bits written to it.
constexpr unsigned short kResetControlPort = 0xCF9;
constexpr unsigned char kSystemReset = 0x02;
constexpr unsigned char kResetCpu = 0x04;
constexpr unsigned char kFullReset = 0x08;

// The terminal as found, and as changed for the wait. Kept between calls:
// the prompt is not reentrant.
termios initial_settings;
termios new_settings;

}  // namespace

extern "C" int fips_reboot_comfirm(const char *prompt) noexcept {
  int fd = ::fileno(stdin);
  if (fd == -1) return -1;
  fipsmsg("%s", prompt != nullptr ? prompt : "");
  std::fflush(stdout);

  ::tcgetattr(fd, &initial_settings);
  new_settings = initial_settings;
  // Ctrl-C becomes an ordinary key, and the key is taken without a line end.
  // Echo stays as the terminal has it.
  new_settings.c_cc[VINTR] = 0;
  new_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  new_settings.c_lflag &= ~static_cast<tcflag_t>(ECHONL);
  ::tcsetattr(fd, TCSANOW, &new_settings);

  unsigned char key = 0;
  ssize_t n = ::read(fd, &key, 1);

  ::tcsetattr(fd, TCSANOW, &initial_settings);
  fipsmsg("\n");
  return n < 0 ? -1 : 0;
}

extern "C" void fips_do_reboot(void) noexcept {
  // From here on Ctrl-Alt-Del restarts the machine at once.
  host_reboot(static_cast<int>(RB_ENABLE_CAD));
  fipsmsg("\r\n\r\nThe system is going reboot NOW !!\r\n");
  // The unmount command also flushes the file systems.
  host_system(kUnmountCommand);
  // Without the I/O privilege the port writes would fault; the restart call
  // below still follows.
  if (host_iopl(kIoPrivilege) == 0) {
    host_outb(kSystemReset, kResetControlPort);
    host_outb(kSystemReset | kResetCpu, kResetControlPort);
    host_outb(kSystemReset, kResetControlPort);
    host_outb(kSystemReset | kResetCpu | kFullReset, kResetControlPort);
  }
  host_reboot(static_cast<int>(RB_AUTOBOOT));
  std::exit(0);
}
