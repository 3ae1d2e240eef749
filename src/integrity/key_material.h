/* SPDX-License-Identifier: Apache-2.0 */
// The deployment's key phrase and the keys taken from it.
#pragma once

#include <cstddef>

#include "platform/host.h"
#include "util/record_sizes.h"  // the digest's

namespace fips {

inline constexpr std::size_t kKeyPhraseSize = FIPS_KEY_PHRASE_SIZE;
inline constexpr std::size_t kDerivedKeySize = 16;  // AES-128's key length

// The key for HMAC and the cipher: the first 16 bytes of the phrase. False,
// with `key` cleared, when the phrase cannot be had: no caller may go on with
// an empty key.
bool derived_key(unsigned char (&key)[kDerivedKeySize]) noexcept;

}  // namespace fips
