// Switching the mode on and off.
#include <cstdio>

#include "fips/errormode.h"
#include "fips/mode.h"
#include "mode/mode_state.h"
#include "platform/appliance.h"
#include "util/path.h"

namespace {

void wipe_and_remove(const char *fixed) noexcept {
  fips::Path path = fips::fixed_path(fixed);
  if (!path) return;
  fips_zero_file(path.c_str());
  std::remove(path.c_str());
}

}  // namespace

extern "C" int fips_enable(const unsigned char *seed, int seed_len, int dynamic_token,
                           fips_cc_settings *settings) noexcept {
  if (seed == nullptr && seed_len != 0) return -1;
  if (fips::__create_seed_file(seed, static_cast<unsigned int>(seed_len)) != 0) return -1;
  if (fips_prepare_zolconf(dynamic_token, settings) != 0) return -1;
  set_init0_fips_mode(1);
  return 0;
}

extern "C" int fips_disable(void) noexcept {
  wipe_and_remove(fips::kSeedFile);
  wipe_and_remove(fips::kConfigSealFile);
  fips::Path token = fips::fixed_path(fips::kEntropyTokenFile);
  if (token) std::remove(token.c_str());
  set_init0_fips_mode(0);
  return 0;
}
