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

  WipedBuffer blob;
  // Text that decodes to more than the buffer holds is refused by the coder itself.
  const int decoded = miglib_b64_pton(text, blob.bytes, sizeof blob.bytes);
  if (decoded < 0) {
    std::printf("Error: %s %d encry_sz=%d\n", kThisUnit, __LINE__, decoded);
    return -1;
  }
  if (static_cast<std::size_t>(decoded) < kIvWordSize) return -1;

  unsigned char word[kIvWordSize];
  std::memcpy(word, blob.bytes, sizeof word);
  WipedBuffer cipher;
  std::memcpy(cipher.bytes, blob.bytes + kIvWordSize, static_cast<std::size_t>(decoded) - kIvWordSize);
  blob.clear();
  // The caller's length says how much is decrypted, whatever the text held.
  if (!secret_cipher(Direction::kDecrypt, word, cipher.bytes, length, blob.bytes)) return -1;

  blob.bytes[length] = '\0';
  std::memcpy(out, blob.bytes, std::strlen(reinterpret_cast<const char *>(blob.bytes)) + 1);
  return 0;
}
