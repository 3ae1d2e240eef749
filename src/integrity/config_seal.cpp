// Seals the configuration tree with a keyed digest and checks it against the seal.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cstdio>

#include "fips/integrity.h"
#include "integrity/keyed_digest.h"
#include "integrity/tree_walk.h"
#include "platform/appliance.h"
#include "util/handles.h"
#include "util/path.h"

namespace {

constexpr const char *kTreePath = "data/config";  // below the root
constexpr const char *kSealPath = "/data/etc/fips_vpn_cfg_hashs.dat";

bool tree_digest(unsigned char (&out)[fips::kDigestSize]) noexcept {
  fips::Path root_path = fips::fixed_path("/");
  if (!root_path) return false;
  fips::UniqueFd root(::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return false;
  fips::KeyedDigest digest;
  if (!digest) return false;
  return fips::feed_tree(root.get(), kTreePath, digest) == 0 && digest.finish(out);
}

}  // namespace

extern "C" int fips_hash_vpn_cfg(int /*unused*/) noexcept {
  fips::Path seal_path = fips::fixed_path(kSealPath);
  if (!seal_path) return -1;
  // Opened first and truncated: a digest that fails leaves an empty seal, never the old one.
  fips::File seal = fips::File::open(seal_path.c_str(), "w");
  if (!seal) return -1;
  unsigned char digest[fips::kDigestSize];
  int result =
      tree_digest(digest) && std::fwrite(digest, 1, sizeof digest, seal.get()) == sizeof digest ? 0 : -1;
  if (seal.close() != 0) result = -1;
  ::sync();
  return result;
}

extern "C" int fips_check_vpn_cfg(int force_fail) noexcept {
  if (is_fips_cc_enabled() == 0) return 1;
  unsigned char digest[fips::kDigestSize];
  if (!tree_digest(digest)) return -1;
  fips::Path seal_path = fips::fixed_path(kSealPath);
  if (!seal_path) return -1;
  fips::File seal = fips::File::open(seal_path.c_str(), "rb");
  if (!seal) return -1;
  unsigned char sealed[fips::kDigestSize];
  int result = -1;
  if (std::fread(sealed, 1, sizeof sealed, seal.get()) == sizeof sealed) {
    result = CRYPTO_memcmp(sealed, digest, sizeof digest) == 0 ? 1 : 0;
  }
  // Forcing a failure works once the seal is open, even on a short seal.
  return force_fail != 0 ? 0 : result;
}
