// SPDX-License-Identifier: Apache-2.0
// The saved state: the last seed, kept for the next run's fallback and for
// telling a repeated seed apart.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "entropy/seeding.h"
#include "errormode/zeroize.h"
#include "platform/appliance.h"
#include "util/io.h"

namespace fips {
namespace {

constexpr mode_t kStateMode = S_IRUSR | S_IWUSR;

}  // namespace

bool read_prng_state(unsigned char *buffer, std::size_t length) noexcept {
  std::memset(buffer, 0, length);
  // Anything but a regular file (a directory, a FIFO, a link) counts as no state.
  UniqueFd fd = open_file(kPrngStateFile, {.flags = O_RDONLY, .options = kFixedPath | kRegularOnly});
  if (!fd) return false;
  if (read_some(fd.get(), buffer, length) < 0) std::memset(buffer, 0, length);
  return true;
}

void write_prng_state(const unsigned char *data, std::size_t length) noexcept {
  // Written beside the old state and renamed over it: a kill or a power cut
  // leaves the old state or the new one, never an empty or short one that the
  // next run would take.
  // As a secret, any version of it let go is wiped first.
  Replacement next(kPrngStateFile, kStateMode, Replacement::Existing::kRegularOnly, zero_file_at);
  if (!next) {
    message("Failed to save PRNG state\n");
    return;
  }
  // The state is a secret: exactly its owner's, whatever the umask.
  ::fchmod(next.fd(), kStateMode);
  if (!write_all(next.fd(), data, length) || !next.commit()) message("Failed to save PRNG state\n");
}

}  // namespace fips
