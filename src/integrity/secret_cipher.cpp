// SPDX-License-Identifier: Apache-2.0
#include "integrity/secret_cipher.h"

#include <openssl/evp.h>

#include <cstring>

#include "integrity/key_material.h"
#include "util/openssl_ptr.h"

namespace fips {
namespace {

constexpr std::size_t kIvSize = 16;

}  // namespace

bool secret_cipher(Direction direction, const unsigned char (&iv_word)[kIvWordSize], const unsigned char *in,
                   std::size_t length, unsigned char *out) noexcept {
  // 512 itself passes; the bound also lets the later cast of the length to int keep its value.
  if (length > kSecretBufferSize) return false;
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  // Held in a wiping buffer because every return below, failures included, leaves the key behind
  // on the stack otherwise.
  Wiped<unsigned char[kDerivedKeySize]> key;
  if (!derived_key(key.get())) return false;

  unsigned char iv[kIvSize] = {};
  // The parameter is a reference to an array, so sizeof gives 4; a pointer parameter would give
  // the pointer's size.
  std::memcpy(iv, iv_word, sizeof iv_word);
  const int enc = direction == Direction::kEncrypt ? 1 : 0;
  // OpenSSL pads by default: without the last call, encrypting 32 bytes would write 48 and overrun
  // the caller's buffer.
  if (EVP_CIPHER_CTX_reset(ctx.get()) != 1 ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, enc) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return false;

  // For 32 bytes the update writes all 32 and the final step adds 0, so the sum matches the
  // length.
  int written = 0;
  int tail = 0;
  // Without padding, finishing fails unless the length is a whole number of blocks.
  return EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) == 1 &&
         EVP_CipherFinal_ex(ctx.get(), out + written, &tail) == 1 &&
         static_cast<std::size_t>(written) + static_cast<std::size_t>(tail) == length;
}

}  // namespace fips
