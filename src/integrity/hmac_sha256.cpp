// SPDX-License-Identifier: Apache-2.0
// One-shot HMAC-SHA256 under the derived key.
#include <cstring>

#include "fips/integrity.h"
#include "integrity/keyed_digest.h"

extern "C" int fips_hmac_sha256_hash(const unsigned char *data, int len, unsigned char *out) noexcept {
  if (out == nullptr || len < 0 || (data == nullptr && len > 0)) return -1;
  fips::KeyedDigest digest;
  unsigned char result[fips::kDigestSize];
  if (!digest.update(data, static_cast<std::size_t>(len)) || !digest.finish(result)) return -1;
  // `out` is written only once the whole digest is known.
  std::memcpy(out, result, sizeof result);
  return 0;
}
