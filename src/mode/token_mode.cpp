// The entropy-token mode: its file, and the platform flag kept in step with it.
#include <cstdio>
#include <ctime>

#include "fips/mode.h"
#include "mode/mode_state.h"
#include "platform/appliance.h"
#include "util/handles.h"
#include "util/path.h"

namespace fips {
namespace {

constexpr std::size_t kTokenFileReadLimit = 80;

int fips_entropy_token_enabled = kTokenNotLoaded;

int __create_entropy_token_file(int8_t mode) noexcept {
  Path path = fixed_path(kEntropyTokenFile);
  if (!path) return -1;
  if (mode == kTokenOptional) {
    std::remove(path.c_str());
    return 0;
  }
  File file = File::open(path.c_str(), "w");
  if (!file) return -1;
  std::fprintf(file.get(), "%lu,%d", static_cast<unsigned long>(std::time(nullptr)), mode);
  return 0;
}

}  // namespace

void __init_fips() noexcept {
  Path path = fixed_path(kEntropyTokenFile);
  File file = File::open(path ? path.c_str() : nullptr, "r");
  if (!file) {
    fips_entropy_token_enabled = kTokenOptional;
  } else {
    char text[kTokenFileReadLimit + 1];
    std::size_t n = std::fread(text, 1, kTokenFileReadLimit, file.get());
    file.close();
    if (n > 0) {
      text[n] = '\0';
      unsigned long seconds = 0;
      int mode = 0;
      // The seconds are only informative; the mode is what counts.
      if (std::sscanf(text, "%lu,%d", &seconds, &mode) == 2) fips_entropy_token_enabled = mode;
    }
    if (fips_entropy_token_enabled < 0) fips_entropy_token_enabled = kTokenRequired;
  }
  set_init0_entropy_token(fips_entropy_token_enabled);
}

}  // namespace fips

extern "C" int fips_entropy_token_set(int8_t mode) noexcept {
  int result = fips::__create_entropy_token_file(mode);
  if (result == 0) fips::__init_fips();
  return result;
}

extern "C" int is_fips_entropy_token_enabled(void) noexcept {
  fips::fips_entropy_token_enabled = get_init0_entropy_token();
  if (fips::fips_entropy_token_enabled == fips::kTokenNotLoaded) fips::__init_fips();
  return fips::fips_entropy_token_enabled;
}
