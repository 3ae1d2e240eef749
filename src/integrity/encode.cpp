// SPDX-License-Identifier: Apache-2.0
// A short secret field as base64 text: the IV word, then the field under AES-128-CBC.
#include <cstring>

#include "fips/integrity.h"
#include "integrity/base64.h"
#include "integrity/secret_cipher.h"

extern "C" int fips_encode(const unsigned char *in, int in_len, char *out, int out_size,
                           uint32_t iv_word) noexcept {
  using namespace fips;
  // A field too long for the working buffers is refused, never cut.
  if (in == nullptr || out == nullptr || in_len < 0 || out_size < 0 ||
      static_cast<std::size_t>(in_len) > kMaxSecretSize)
    return -1;
  const std::size_t length = static_cast<std::size_t>(in_len);

  SecretBuffer plain;
  SecretBuffer cipher;
  std::memcpy(plain.get(), in, length);
  unsigned char word[kIvWordSize];
  std::memcpy(word, &iv_word, sizeof word);  // native byte order travels in the text
  if (!secret_cipher(Direction::kEncrypt, word, plain.get(), length, cipher.get())) return -1;

  // The blob is built where the plaintext was, once that is wiped.
  plain.wipe();
  std::memcpy(plain.get(), word, sizeof word);
  std::memcpy(plain.get() + sizeof word, cipher.get(), length);
  return miglib_b64_ntop(plain.get(), length + sizeof word, out, static_cast<std::size_t>(out_size));
}
