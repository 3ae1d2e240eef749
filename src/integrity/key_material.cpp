// SPDX-License-Identifier: Apache-2.0
// The key phrase is a setting of the deployment, supplied by the platform.
#include "integrity/key_material.h"

#include <openssl/evp.h>

#include <cstring>

#include "fips/integrity.h"
#include "platform/host.h"
#include "util/wiped.h"

namespace fips {
namespace {

// The phrase for the length of one call: the platform fills it, it is wiped after.
using KeyPhrase = Wiped<unsigned char[kKeyPhraseSize]>;

}  // namespace

bool derived_key(unsigned char (&key)[kDerivedKeySize]) noexcept {
  std::memset(key, 0, sizeof key);
  static_assert(kDerivedKeySize <= kKeyPhraseSize);
  KeyPhrase phrase;
  if (host_key_phrase(phrase.get()) != 0) return false;
  std::size_t length = static_cast<std::size_t>(EVP_CIPHER_key_length(EVP_aes_128_cbc()));
  if (length != kDerivedKeySize) return false;
  std::memcpy(key, phrase.data(), length);
  return true;
}

}  // namespace fips

extern "C" unsigned char *fips_get_key(unsigned char *dst, int len) noexcept {
  if (dst == nullptr || len <= 0) return dst;
  fips::KeyPhrase phrase;
  // Without the phrase nothing is copied and the caller gets null, so that no
  // caller takes an untouched buffer for key material.
  if (host_key_phrase(phrase.get()) != 0) return nullptr;
  std::size_t n = static_cast<std::size_t>(len) < fips::kKeyPhraseSize ? static_cast<std::size_t>(len)
                                                                       : fips::kKeyPhraseSize;
  std::memcpy(dst, phrase.data(), n);
  return dst;
}
