// SPDX-License-Identifier: Apache-2.0
// The entropy-token mode: its file, and the platform flag kept in step with it.
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "fips/mode.h"
#include "mode/mode_files.h"
#include "platform/appliance.h"
#include "util/handles.h"
#include "util/io.h"

namespace fips {
namespace {

constexpr std::size_t kTokenFileReadLimit = 80;
// The process's default creation mode: the setting is no secret.
constexpr mode_t kTokenFileMode = 0666;

int fips_entropy_token_enabled = FIPS_ENTROPY_TOKEN_NOT_STORED;

bool create_entropy_token_file(int8_t mode) noexcept {
  // A file left behind, or one that took only part of the text, would load
  // as another mode than the one asked for: either is a failure.
  if (mode == FIPS_ENTROPY_TOKEN_OPTIONAL) return remove_fixed(kEntropyTokenFile);
  char text[kTokenFileReadLimit];
  const int length =
      std::snprintf(text, sizeof text, "%lu,%d", static_cast<unsigned long>(std::time(nullptr)), mode);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) return false;
  // Written beside the old setting and renamed over it: a kill or a power cut
  // leaves the old mode or the new one, never a torn text that loads as another.
  Replacement next(kEntropyTokenFile, kTokenFileMode, Replacement::Existing::kRegularOnly);
  // A setting already there keeps its permissions, as it did when it was rewritten in place.
  if (!next || !next.keep_mode()) return false;
  return write_all(next.fd(), text, static_cast<std::size_t>(length)) && next.commit();
}

// The mode of the text "<seconds>,<mode>", read as "%lu,%d" reads it
// (leading blanks and a sign allowed, the seconds only informative), but with
// the mode's range checked: one beyond an int's range is no mode at all.
std::optional<int> parse_token_text(const char *text) noexcept {
  char *end = nullptr;
  static_cast<void>(std::strtoul(text, &end, 10));
  if (end == text || *end != ',') return std::nullopt;
  const char *mode_text = end + 1;
  errno = 0;
  const long mode = std::strtol(mode_text, &end, 10);
  if (end == mode_text || errno == ERANGE || mode < INT_MIN || mode > INT_MAX) return std::nullopt;
  return static_cast<int>(mode);
}

// What the file says: whether it could be read (a file that is not there
// reads as the optional mode), and the mode its text holds, if any.
struct TokenFile {
  bool readable = false;
  std::optional<int> mode;
};

TokenFile read_token_file() noexcept {
  TokenFile file;
  UniqueFd fd = open_file(kEntropyTokenFile, {.flags = O_RDONLY, .options = kFixedPath | kRegularOnly});
  if (!fd) {
    // Only a file that is not there leaves the token optional. One that is
    // there but cannot be opened (no permission, not a regular file) must not
    // turn a required token into an optional one.
    if (errno == ENOENT) file = {true, FIPS_ENTROPY_TOKEN_OPTIONAL};
    return file;
  }
  char text[kTokenFileReadLimit + 1];
  ssize_t n = read_full(fd.get(), text, kTokenFileReadLimit);
  if (n < 0) return file;
  file.readable = true;
  if (n == 0) return file;
  text[n] = '\0';
  file.mode = parse_token_text(text);
  return file;
}

// A negative mode requires the token.
int effective_mode(int mode) noexcept { return mode < 0 ? FIPS_ENTROPY_TOKEN_REQUIRED : mode; }

}  // namespace

void init_fips() noexcept {
  TokenFile file = read_token_file();
  if (!file.readable) {
    fips_entropy_token_enabled = FIPS_ENTROPY_TOKEN_REQUIRED;
  } else if (file.mode) {
    fips_entropy_token_enabled = *file.mode;
  }
  // An empty file, or one whose text holds no mode, keeps the mode there
  // was; a negative mode, or none loaded yet, requires the token.
  fips_entropy_token_enabled = effective_mode(fips_entropy_token_enabled);
  set_init0_entropy_token(fips_entropy_token_enabled);
}

}  // namespace fips

extern "C" int fips_entropy_token_set(int8_t mode) noexcept {
  if (!fips::create_entropy_token_file(mode)) return -1;
  // The setting is done only once the file reads back as holding it (or is
  // found gone): a check that failed proves nothing, and a flag stored from
  // it would run the generator with another mode than the one set. A failed
  // setting leaves the flag as it was.
  fips::TokenFile file = fips::read_token_file();
  int wanted = fips::effective_mode(mode);
  if (!file.readable || !file.mode || fips::effective_mode(*file.mode) != wanted) return -1;
  fips::fips_entropy_token_enabled = wanted;
  set_init0_entropy_token(wanted);
  return 0;
}

extern "C" int is_fips_entropy_token_enabled(void) noexcept {
  fips::fips_entropy_token_enabled = get_init0_entropy_token();
  if (fips::fips_entropy_token_enabled == FIPS_ENTROPY_TOKEN_NOT_STORED) fips::init_fips();
  return fips::fips_entropy_token_enabled;
}
