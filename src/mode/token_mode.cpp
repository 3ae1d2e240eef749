// The entropy-token mode: its file, and the platform flag kept in step with it.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "fips/mode.h"
#include "mode/mode_state.h"
#include "platform/appliance.h"
#include "util/handles.h"
#include "util/io.h"

namespace fips {
namespace {

constexpr std::size_t kTokenFileReadLimit = 80;

int fips_entropy_token_enabled = kTokenNotLoaded;

int __create_entropy_token_file(int8_t mode) noexcept {
  // A file left behind, or one that took only part of the text, would load
  // as another mode than the one asked for: either is a failure.
  if (mode == kTokenOptional) return remove_fixed(kEntropyTokenFile) ? 0 : -1;
  File file = adopt_file(open_fixed_regular(kEntropyTokenFile, O_WRONLY | O_CREAT | O_TRUNC, 0666), "w");
  if (!file) return -1;
  bool written = std::fprintf(file.get(), "%lu,%d", static_cast<unsigned long>(std::time(nullptr)), mode) > 0;
  return file.close() == 0 && written ? 0 : -1;
}

}  // namespace

void __init_fips() noexcept {
  UniqueFd fd = open_fixed_regular(kEntropyTokenFile, O_RDONLY);
  if (!fd) {
    // Only a file that is not there leaves the token optional. One that is
    // there but cannot be opened (no permission, not a regular file) must not
    // turn a required token into an optional one.
    fips_entropy_token_enabled = errno == ENOENT ? kTokenOptional : kTokenRequired;
  } else {
    char text[kTokenFileReadLimit + 1];
    ssize_t n = read_full(fd.get(), text, kTokenFileReadLimit);
    fd.reset();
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
