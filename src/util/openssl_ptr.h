/* SPDX-License-Identifier: Apache-2.0 */
// One deleter line per OpenSSL type, then std::unique_ptr everywhere.
#pragma once

#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <memory>

namespace fips {

template <typename T>
struct Deleter;

// A type name cannot be parenthesized.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define FIPS_DEFINE_DELETER(type, free_fn)                  \
  template <>                                               \
  struct Deleter<type> {                                    \
    void operator()(type *p) const noexcept { free_fn(p); } \
  }
// NOLINTEND(bugprone-macro-parentheses)

FIPS_DEFINE_DELETER(BIGNUM, BN_clear_free);
FIPS_DEFINE_DELETER(BN_CTX, BN_CTX_free);
FIPS_DEFINE_DELETER(HMAC_CTX, HMAC_CTX_free);
FIPS_DEFINE_DELETER(EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
FIPS_DEFINE_DELETER(EVP_MD_CTX, EVP_MD_CTX_free);
FIPS_DEFINE_DELETER(EVP_PKEY, EVP_PKEY_free);
FIPS_DEFINE_DELETER(RSA, RSA_free);
FIPS_DEFINE_DELETER(DH, DH_free);

#undef FIPS_DEFINE_DELETER

template <typename T>
using UniquePtr = std::unique_ptr<T, Deleter<T>>;

}  // namespace fips
