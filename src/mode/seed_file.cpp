// SPDX-License-Identifier: Apache-2.0
// The seed key: kept in this process and written to the seed file.
#include <sys/stat.h>

#include <cstring>

#include "errormode/zeroize.h"
#include "fips/mode.h"
#include "mode/mode_files.h"
#include "platform/appliance.h"
#include "util/io.h"
#include "util/path.h"

namespace fips {
namespace {

constexpr mode_t kSeedFileMode = S_IRUSR | S_IWUSR;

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

  // Written beside the old key and renamed over it: a kill or a power cut at
  // any moment leaves the old key or the new one, never a part of either.
  // Any version of it let go, here or left by a killed enable, is wiped first.
  Replacement next(kSeedFile, kSeedFileMode, Replacement::Existing::kRegularOnly, zero_file_at);
  if (!next) return false;
  // The key is a secret: exactly its owner's, whatever the umask.
  ::fchmod(next.fd(), kSeedFileMode);
  // On storage before enable goes on: a power cut must not take back a key already in use.
  if (!write_all(next.fd(), fips_seedkey, len) || !next.commit()) {
    // A key that could not be written leaves none: the old one is not this process's.
    wipe_and_remove_fixed(kSeedFile);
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
