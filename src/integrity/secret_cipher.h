/* SPDX-License-Identifier: Apache-2.0 */
// AES-128-CBC without padding under the derived key, shared by the secret
// encoder and decoder.
#pragma once

#include <cstddef>

#include "util/wiped.h"

namespace fips {

inline constexpr std::size_t kSecretBufferSize = 512;
inline constexpr std::size_t kIvWordSize = 4;
inline constexpr std::size_t kCipherBlockSize = 16;
// The blob (IV word and whole blocks of ciphertext) must fit one working buffer: 496.
inline constexpr std::size_t kMaxSecretSize =
    (kSecretBufferSize - kIvWordSize) / kCipherBlockSize * kCipherBlockSize;

// A working buffer of the encoder and decoder, so that no secret outlives the
// call on any path.
using SecretBuffer = Wiped<unsigned char[kSecretBufferSize]>;

enum class Direction { kEncrypt, kDecrypt };

// Runs `length` bytes of `in` through the cipher into `out` (room for `length`
// bytes). The IV is the 4-byte IV word followed by 12 zero bytes. False when the
// key phrase is unavailable, `length` is not a whole number of blocks, or OpenSSL
// fails.
bool secret_cipher(Direction direction, const unsigned char (&iv_word)[kIvWordSize], const unsigned char *in,
                   std::size_t length, unsigned char *out) noexcept;

}  // namespace fips
