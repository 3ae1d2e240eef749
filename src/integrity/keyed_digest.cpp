// SPDX-License-Identifier: Apache-2.0
#include "integrity/keyed_digest.h"

#include "util/wiped.h"

namespace fips {

// Keys an HMAC once, then lets one flag carry any failure forward, so a caller may check just the
// result of finish.
KeyedDigest::KeyedDigest() noexcept : ctx_(HMAC_CTX_new()) {
  if (!ctx_) return;
  Wiped<unsigned char[kDerivedKeySize]> key;
  ok_ =
      derived_key(key.get()) && HMAC_Init_ex(ctx_.get(), key.data(), key.size(), EVP_sha256(), nullptr) == 1;
}

bool KeyedDigest::update(const unsigned char *data, std::size_t size) noexcept {
  if (!ok_) return false;
  // An empty piece may come with a null pointer.
  if (size == 0) return true;
  ok_ = HMAC_Update(ctx_.get(), data, size) == 1;
  return ok_;
}

bool KeyedDigest::finish(unsigned char (&out)[kDigestSize]) noexcept {
  if (!ok_) return false;
  unsigned int length = 0;
  // Cleared before the outcome is known, so a later update or second finish fails either way.
  ok_ = false;
  return HMAC_Final(ctx_.get(), out, &length) == 1 && length == kDigestSize;
}

}  // namespace fips
