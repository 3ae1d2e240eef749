// SPDX-License-Identifier: Apache-2.0
// The seed key: kept in this process and written to the seed file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "fips/mode.h"
#include "mode/mode_state.h"
#include "platform/appliance.h"
#include "util/handles.h"
#include "util/io.h"
#include "util/path.h"

namespace fips {
namespace {

unsigned char fips_seedkey[kSeedKeySize];
int fips_seedsize = 0;

}  // namespace

bool create_seed_file(const unsigned char *seed, unsigned int len) noexcept {
  std::memset(fips_seedkey, 0, sizeof fips_seedkey);
  if (len == 0) {
    get_rnd_bytes(fips_seedkey, static_cast<int>(kSeedKeySize));
    len = kSeedKeySize;
  } else {
    if (len > kSeedKeySize) len = kSeedKeySize;
    std::memcpy(fips_seedkey, seed, len);
  }
  fips_seedsize = static_cast<int>(len);

  // Inside the unit and only ever a regular file: a FIFO here would hang enable.
  UniqueFd fd = open_file(
      kSeedFile, {.flags = O_WRONLY | O_CREAT | O_TRUNC, .mode = 0600, .options = kFixedPath | kRegularOnly});
  if (!fd) return false;
  // The key is a secret: a file that already existed is narrowed to its owner too.
  ::fchmod(fd.get(), 0600);

  // On storage before enable goes on: a power cut must not take back a key already in use.
  bool written = write_all(fd.get(), fips_seedkey, len) && sync_fixed(fd.get(), kSeedFile);
  written = fd.close() == 0 && written;
  if (!written) {
    remove_fixed(kSeedFile);
    return false;
  }
  return true;
}

}  // namespace fips

extern "C" unsigned char *fips_get_seedkey(int *size) noexcept {
  if (fips::is_fips_enabled() == 0) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  if (size != nullptr) *size = fips::fips_seedsize;
  return fips::fips_seedkey;
}
