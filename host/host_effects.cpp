// SPDX-License-Identifier: Apache-2.0
// The real host effects of the appliance. This is the only code in the project
// that reboots, raises the I/O privilege or writes an I/O port; it is never
// loaded on a development machine.
#include <fcntl.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host.h"
#include "util/io.h"

// A fixed path of the appliance, as every path opened through open_fixed().
static_assert(FIPS_HOST_KEY_PHRASE_FILE[0] == '/', "the key phrase file is an absolute path");

extern "C" {

const char *host_root(void) { return ""; }

int host_random_ioctl(int fd, unsigned long command, void *arg) { return ::ioctl(fd, command, arg); }

int host_reboot(int command) { return ::reboot(command); }

int host_iopl(int level) { return ::iopl(level); }

void host_outb(unsigned char value, unsigned short port) { ::outb(value, port); }

int host_system(const char *command) { return std::system(command); }

unsigned int host_sleep(unsigned int seconds) { return ::sleep(seconds); }

int host_key_phrase(unsigned char phrase[FIPS_KEY_PHRASE_SIZE]) {
  fips::UniqueFd fd =
      fips::open_file(FIPS_HOST_KEY_PHRASE_FILE,
                      {.flags = O_RDONLY, .options = fips::kFixedPath | fips::kRegularOnly | fips::kNoLinks});
  struct stat st {};
  // Only a root-owned file that no one else can read holds the phrase.
  bool ok = fd && ::fstat(fd.get(), &st) == 0 && st.st_uid == 0 && (st.st_mode & 077) == 0 &&
            fips::read_exact(fd.get(), phrase, FIPS_KEY_PHRASE_SIZE);
  return ok ? 0 : -1;
}

}  // extern "C"
