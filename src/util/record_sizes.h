/* SPDX-License-Identifier: Apache-2.0 */
// The sizes of what the unit keeps and hands out, named once for the library
// and for fipsctl, which checks the unit's files and its operator's input by them.
#pragma once

#include <cstddef>

namespace fips {

// The key kept in the seed file (the mode's files).
inline constexpr std::size_t kSeedKeySize = 64;
// One seed of the random generator, and the saved state it is kept as.
inline constexpr std::size_t kSeedSize = 32;
// A SHA-256 digest: the configuration seal holds one.
inline constexpr std::size_t kDigestSize = 32;

// An encoded secret: an IV word and whole cipher blocks, within one working buffer.
inline constexpr std::size_t kSecretBufferSize = 512;
inline constexpr std::size_t kIvWordSize = 4;
inline constexpr std::size_t kCipherBlockSize = 16;
// The blob (IV word and whole blocks of ciphertext) must fit one working buffer: 496.
inline constexpr std::size_t kMaxSecretSize =
    (kSecretBufferSize - kIvWordSize) / kCipherBlockSize * kCipherBlockSize;

}  // namespace fips
