// SPDX-License-Identifier: Apache-2.0
// Switching the mode on and off.
#include "errormode/zeroize.h"
#include "fips/mode.h"
#include "mode/mode_files.h"
#include "platform/appliance.h"
#include "util/io.h"

namespace {

// True when the file is gone with nothing of its content left on storage,
// also when it was never there. Removed even when the zeroing failed, so
// that at least the name no longer leads to the key.
bool wipe_and_remove(const char *fixed) noexcept {
  bool zeroed = fips::zero_fixed(fixed);
  return fips::remove_fixed(fixed) && zeroed;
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
  bool done = wipe_and_remove(fips::kSeedFile);
  done = wipe_and_remove(fips::kConfigSealFile) && done;
  done = fips::remove_fixed(fips::kEntropyTokenFile) && done;
  set_init0_fips_mode(0);
  return done ? 0 : -1;
}
