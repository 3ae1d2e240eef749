// SPDX-License-Identifier: Apache-2.0
// Switching the mode on and off.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "errormode/zeroize.h"
#include "fips/mode.h"
#include "mode/mode_files.h"
#include "platform/appliance.h"
#include "util/handles.h"
#include "util/io.h"

namespace {

// A new version of the seed key or the seal that a killed writer left beside
// it holds key material too: wiped and removed as the file is, with the
// directory on storage.
bool wipe_left_versions(const char *fixed) noexcept {
  const char *leaf = nullptr;
  fips::UniqueFd dir = fips::open_fixed_parent(fixed, &leaf);
  if (!dir) return errno == ENOENT;
  fips::UniqueFd listing = fips::open_file(".", {.flags = O_RDONLY | O_DIRECTORY, .at = dir.get()});
  if (!listing) return false;
  bool removed =
      fips::remove_temporaries(listing.get(), leaf, fips::TemporariesOf::kGoneProcesses, fips::zero_file_at);
  return ::fsync(listing.get()) == 0 && removed;
}

}  // namespace

extern "C" int fips_enable(const unsigned char *seed, int seed_len, int dynamic_token,
                           fips_cc_settings *settings) noexcept {
  if (seed == nullptr && seed_len != 0) return -1;
  if (!fips::create_seed_file(seed, static_cast<unsigned int>(seed_len))) return -1;
  if (fips_prepare_zolconf(dynamic_token, settings) != 0) return -1;
  set_init0_fips_mode(1);
  return 0;
}

extern "C" int fips_disable(void) noexcept {
  // Every step is taken whatever the one before it did; any that failed
  // fails the whole, as the key may still be on the unit.
  bool done = fips::wipe_and_remove_fixed(fips::kSeedFile);
  done = wipe_left_versions(fips::kSeedFile) && done;
  done = fips::wipe_and_remove_fixed(fips::kConfigSealFile) && done;
  done = wipe_left_versions(fips::kConfigSealFile) && done;
  done = fips::remove_fixed(fips::kEntropyTokenFile) && done;
  set_init0_fips_mode(0);
  return done ? 0 : -1;
}
