/* SPDX-License-Identifier: Apache-2.0 */
// A fixed block of secret bytes that is wiped when it goes out of scope.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>

namespace fips {

// Raw token output and seed material: with the tick count and the load
// address, an old seed predicts the next fallback seed.
template <std::size_t N>
struct SecretBlock {
  unsigned char bytes[N] = {};
  SecretBlock() noexcept = default;
  ~SecretBlock() { OPENSSL_cleanse(bytes, N); }
  SecretBlock(const SecretBlock &) = delete;
  SecretBlock &operator=(const SecretBlock &) = delete;
};

}  // namespace fips
