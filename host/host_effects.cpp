// The real host effects of the appliance. This is the only code in the project
// that reboots, raises the I/O privilege or writes an I/O port; it is never
// loaded on a development machine.
#include <fcntl.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host.h"

namespace {

constexpr std::size_t kKeyPhraseSize = 108;

bool read_exactly(int fd, unsigned char *buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" {

const char *host_root(void) { return ""; }

int host_random_ioctl(int fd, unsigned long command, void *arg) { return ::ioctl(fd, command, arg); }

int host_reboot(int command) { return ::reboot(command); }

int host_iopl(int level) { return ::iopl(level); }

void host_outb(unsigned char value, unsigned short port) { ::outb(value, port); }

int host_system(const char *command) { return std::system(command); }

unsigned int host_sleep(unsigned int seconds) { return ::sleep(seconds); }

int host_key_phrase(unsigned char phrase[108]) {
  int fd = ::open(FIPS_HOST_KEY_PHRASE_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // Only a root-owned file that no one else can read holds the phrase.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0 &&
            read_exactly(fd, phrase, kKeyPhraseSize);
  ::close(fd);
  return ok ? 0 : -1;
}

}  // extern "C"
