// One-shot HMAC-SHA256 under the derived key.
#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include "fips/integrity.h"
#include "integrity/key_material.h"
#include "util/openssl_ptr.h"

extern "C" int fips_hmac_sha256_hash(const unsigned char *data, int len, unsigned char *out) noexcept {
  if (out == nullptr || len < 0 || (data == nullptr && len > 0)) return -1;
  fips::UniquePtr<HMAC_CTX> ctx(HMAC_CTX_new());
  if (!ctx) return -1;
  unsigned char key[fips::kDerivedKeySize];
  if (!fips::derived_key(key)) return -1;
  unsigned int out_len = 0;
  bool ok = HMAC_Init_ex(ctx.get(), key, sizeof key, EVP_sha256(), nullptr) == 1 &&
            HMAC_Update(ctx.get(), data, static_cast<std::size_t>(len)) == 1 &&
            HMAC_Final(ctx.get(), out, &out_len) == 1;
  OPENSSL_cleanse(key, sizeof key);
  return ok ? 0 : -1;
}
