// SPDX-License-Identifier: Apache-2.0
// The saved state: the last seed, kept for the next run's fallback and for
// telling a repeated seed apart.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "entropy/seeding.h"
#include "platform/appliance.h"
#include "util/io.h"

namespace fips {

bool read_prng_state(unsigned char *buffer, std::size_t length) noexcept {
  std::memset(buffer, 0, length);
  // Anything but a regular file (a directory, a FIFO, a link) counts as no state.
  UniqueFd fd = open_file(kPrngStateFile, {.flags = O_RDONLY, .options = kFixedPath | kRegularOnly});
  if (!fd) return false;
  if (read_some(fd.get(), buffer, length) < 0) std::memset(buffer, 0, length);
  return true;
}

void write_prng_state(const unsigned char *data, std::size_t length) noexcept {
  UniqueFd fd = open_file(kPrngStateFile, {.flags = O_WRONLY | O_CREAT | O_TRUNC,
                                           .mode = S_IRUSR | S_IWUSR,
                                           .options = kFixedPath | kRegularOnly});
  if (!fd) {
    message("Failed to save PRNG state\n");
    return;
  }
  // The state is a secret: a file made earlier with wider permissions is
  // narrowed to its owner too.
  ::fchmod(fd.get(), S_IRUSR | S_IWUSR);
  // A failure the file system reports only at close loses the state as surely.
  // On storage too: after a power cut the next run must not find an older state.
  const bool written = write_all(fd.get(), data, length) && sync_fixed(fd.get(), kPrngStateFile);
  if (fd.close() != 0 || !written) message("Failed to save PRNG state\n");
}

}  // namespace fips
