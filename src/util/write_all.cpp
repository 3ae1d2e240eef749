/*
 * Hands the buffer to write(2) piece by piece until all bytes are taken, retrying calls that a
 * signal interrupted.
 */
#include "util/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace fips {

bool write_all(int fd, const unsigned char *data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace fips
