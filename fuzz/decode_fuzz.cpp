// SPDX-License-Identifier: Apache-2.0
// fips_decode over arbitrary text and lengths. It must never write beyond the
// len + 1 bytes the caller provides, must leave `out` alone when it fails, and
// must give back, for a valid length, exactly what fips_encode encoded.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fips/integrity.h"
#include "fuzz/fuzz_root.h"

namespace {

const char *const kFiles[] = {nullptr};
constexpr char kSentinel = '#';

// The secret fips_decode may write: room for exactly len + 1 bytes.
struct Out {
  explicit Out(int len) : size(static_cast<std::size_t>(len < 0 ? 0 : len) + 1), bytes(new char[size]) {
    std::memset(bytes.get(), kSentinel, size);
  }
  bool untouched() const {
    for (std::size_t i = 0; i < size; ++i)
      if (bytes[i] != kSentinel) return false;
    return true;
  }
  std::size_t size;
  std::unique_ptr<char[]> bytes;
};

// The field holds the text's bytes up to its first NUL, zero-filled to len.
void check_round_trip(const std::string &text, int len, std::uint32_t iv_word) {
  if (len < 0 || len > 496 || len % 16 != 0) return;
  std::string secret = text.c_str();
  if (secret.size() > static_cast<std::size_t>(len)) secret.resize(static_cast<std::size_t>(len));
  std::string field = secret;
  field.resize(static_cast<std::size_t>(len), '\0');
  char encoded[1024];
  int n = fips_encode(reinterpret_cast<const unsigned char *>(field.data()), len, encoded, sizeof encoded,
                      iv_word);
  if (n <= 0) __builtin_trap();
  Out out(len);
  if (fips_decode(encoded, out.bytes.get(), len) != 0 || secret != out.bytes.get()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::make_root();
  std::atexit([] { fuzz::remove_root(kFiles); });
  // Malformed text makes the library print a line each time; keep them out of the log.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return 0;
}

// Two bytes of length, from -16 to 1023; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const int len = (data[0] | (data[1] << 8)) % 1040 - 16;
  const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);

  Out out(len);
  int result = fips_decode(text.c_str(), out.bytes.get(), len);
  if (result == 0) {
    if (len < 0 || len > 496 || len % 16 != 0) __builtin_trap();
    if (std::strlen(out.bytes.get()) > static_cast<std::size_t>(len)) __builtin_trap();
  } else if (result != -1 || !out.untouched()) {
    __builtin_trap();
  }
  check_round_trip(text, len, static_cast<std::uint32_t>(size));
  return 0;
}
