// SPDX-License-Identifier: Apache-2.0
// Seals the configuration tree with a keyed digest and checks it against the seal.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fips/integrity.h"
#include "integrity/keyed_digest.h"
#include "integrity/tree_walk.h"
#include "platform/appliance.h"
#include "util/fixed_paths.h"
#include "util/handles.h"
#include "util/io.h"

namespace {

constexpr const char *kTreePath = fips::below_root(fips::kConfigTree);
using fips::kConfigSealFile;
// The process's default creation mode: the seal is no secret, and a check
// running under another user id must be able to read it.
constexpr mode_t kSealMode = 0666;

bool tree_digest(unsigned char (&out)[fips::kDigestSize]) noexcept {
  fips::UniqueFd root = fips::open_file("/", {.flags = O_PATH | O_DIRECTORY, .options = fips::kFixedPath});
  if (!root) return false;
  fips::KeyedDigest digest;
  if (!digest) return false;
  return fips::feed_tree(root.get(), kTreePath, digest) && digest.finish(out);
}

}  // namespace

extern "C" int fips_hash_vpn_cfg(int /*unused*/) noexcept {
  // Written beside the old seal and renamed over it, so a check running
  // meanwhile reads the old seal or the new one, never a part.
  fips::Replacement seal(kConfigSealFile, kSealMode);
  if (!seal) return -1;
  unsigned char digest[fips::kDigestSize];
  bool sealed = tree_digest(digest) && fips::write_all(seal.fd(), digest, sizeof digest);
  // A failed seal still replaces the old one, empty: an earlier seal must not
  // pass for a tree that could not be sealed.
  if (!sealed && ::ftruncate(seal.fd(), 0) != 0) return -1;
  bool committed = seal.commit();
  ::sync();
  return sealed && committed ? 0 : -1;
}

extern "C" int fips_check_vpn_cfg(int force_fail) noexcept {
  if (is_fips_cc_enabled() == 0) return 1;
  unsigned char digest[fips::kDigestSize];
  if (!tree_digest(digest)) return -1;
  fips::UniqueFd seal =
      fips::open_file(kConfigSealFile, {.flags = O_RDONLY, .options = fips::kFixedPath | fips::kRegularOnly});
  if (!seal) return -1;
  unsigned char sealed[fips::kDigestSize];
  int result = -1;
  if (fips::read_exact(seal.get(), sealed, sizeof sealed)) {
    result = CRYPTO_memcmp(sealed, digest, sizeof digest) == 0 ? 1 : 0;
  }
  // Forcing a failure works once the seal is open, even on a short seal.
  return force_fail != 0 ? 0 : result;
}
