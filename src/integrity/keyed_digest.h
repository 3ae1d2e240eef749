/* SPDX-License-Identifier: Apache-2.0 */
// HMAC-SHA256 under the derived key, fed in pieces.
#pragma once

#include <openssl/hmac.h>

#include <cstddef>

#include "integrity/key_material.h"
#include "util/openssl_ptr.h"

namespace fips {

class KeyedDigest {
 public:
  // Tests false when no context could be made or the key phrase cannot be had:
  // a digest under an empty key would be worse than none.
  KeyedDigest() noexcept;
  explicit operator bool() const noexcept { return ok_; }

  bool update(const unsigned char *data, std::size_t size) noexcept;
  // Writes the 32 bytes; the digest cannot be fed afterwards.
  bool finish(unsigned char (&out)[kDigestSize]) noexcept;

 private:
  UniquePtr<HMAC_CTX> ctx_;
  bool ok_ = false;
};

}  // namespace fips
