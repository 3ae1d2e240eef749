/* SPDX-License-Identifier: Apache-2.0 */
// AES-128-CBC without padding under the derived key, shared by the secret
// encoder and decoder.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>

#include "util/record_sizes.h"  // the buffer and the blocks

namespace fips {

// A working buffer that starts zeroed and is wiped when it goes out of scope,
// so no secret outlives the call on any path.
struct WipedBuffer {
  unsigned char bytes[kSecretBufferSize] = {};
  WipedBuffer() noexcept = default;
  ~WipedBuffer() { OPENSSL_cleanse(bytes, sizeof bytes); }
  WipedBuffer(const WipedBuffer &) = delete;
  WipedBuffer &operator=(const WipedBuffer &) = delete;
  void clear() noexcept { OPENSSL_cleanse(bytes, sizeof bytes); }
};

enum class Direction { kEncrypt, kDecrypt };

// Runs `length` bytes of `in` through the cipher into `out` (room for `length`
// bytes). The IV is the 4-byte IV word followed by 12 zero bytes. False when the
// key phrase is unavailable, `length` is not a whole number of blocks, or OpenSSL
// fails.
bool secret_cipher(Direction direction, const unsigned char (&iv_word)[kIvWordSize], const unsigned char *in,
                   std::size_t length, unsigned char *out) noexcept;

}  // namespace fips
