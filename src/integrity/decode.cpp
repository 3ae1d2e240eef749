// SPDX-License-Identifier: Apache-2.0
// Base64 text back into the secret it encodes, as a NUL-terminated string.
#include <cstdio>
#include <cstring>

#include "fips/integrity.h"
#include "integrity/base64.h"
#include "integrity/secret_cipher.h"

namespace {

constexpr const char *base_name(const char *path) {
  const char *name = path;
  for (const char *p = path; *p != '\0'; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

constexpr const char *kThisUnit = base_name(__FILE__);

}  // namespace

extern "C" int fips_decode(const char *text, char *out, int len) noexcept {
  using namespace fips;
  if (text == nullptr || out == nullptr || len < 0 || static_cast<std::size_t>(len) > kMaxSecretSize)
    return -1;
  const std::size_t length = static_cast<std::size_t>(len);

  SecretBuffer blob;
  // Text that decodes to more than the buffer holds is refused by the coder itself.
  const int decoded = miglib_b64_pton(text, blob.get(), blob.size());
  if (decoded < 0) {
    std::printf("Error: %s %d encry_sz=%d\n", kThisUnit, __LINE__, decoded);
    return -1;
  }
  if (static_cast<std::size_t>(decoded) < kIvWordSize) return -1;

  unsigned char word[kIvWordSize];
  std::memcpy(word, blob.get(), sizeof word);
  SecretBuffer cipher;
  std::memcpy(cipher.get(), blob.get() + kIvWordSize, static_cast<std::size_t>(decoded) - kIvWordSize);
  blob.wipe();
  // The caller's length says how much is decrypted, whatever the text held.
  if (!secret_cipher(Direction::kDecrypt, word, cipher.get(), length, blob.get())) return -1;

  blob.get()[length] = '\0';
  std::memcpy(out, blob.get(), std::strlen(reinterpret_cast<const char *>(blob.get())) + 1);
  return 0;
}
