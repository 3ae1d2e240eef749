// SPDX-License-Identifier: Apache-2.0
// The key phrase is a setting of the deployment, supplied by the platform.
#include "integrity/key_material.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "fips/integrity.h"
#include "platform/host.h"

namespace fips {
namespace {

// Holds the phrase for the length of one call, and wipes it after.
class KeyPhrase {
 public:
  KeyPhrase() noexcept : ok_(host_key_phrase(bytes_) == 0) {}
  ~KeyPhrase() { OPENSSL_cleanse(bytes_, sizeof bytes_); }
  KeyPhrase(const KeyPhrase &) = delete;
  KeyPhrase &operator=(const KeyPhrase &) = delete;

  explicit operator bool() const noexcept { return ok_; }
  const unsigned char *data() const noexcept { return bytes_; }

 private:
  unsigned char bytes_[kKeyPhraseSize] = {};
  bool ok_;
};

}  // namespace

bool derived_key(unsigned char (&key)[kDerivedKeySize]) noexcept {
  std::memset(key, 0, sizeof key);
  static_assert(kDerivedKeySize <= kKeyPhraseSize);
  KeyPhrase phrase;
  if (!phrase) return false;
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
  if (!phrase) return nullptr;
  std::size_t n = static_cast<std::size_t>(len) < fips::kKeyPhraseSize ? static_cast<std::size_t>(len)
                                                                       : fips::kKeyPhraseSize;
  std::memcpy(dst, phrase.data(), n);
  return dst;
}
