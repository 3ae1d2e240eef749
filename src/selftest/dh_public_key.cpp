// SPDX-License-Identifier: Apache-2.0
// Whether a Diffie-Hellman public value lies in the prime-order subgroup of a
// safe-prime group (p = 2q + 1). The order is always derived from p, never
// taken from the DH object, so a wrong q there cannot make a value pass.
#include <openssl/bn.h>
#include <openssl/dh.h>

#include "fips/selftest.h"
#include "util/openssl_ptr.h"

namespace {

using fips::UniquePtr;

// 0, 1 and the powers of two are trivial values, whatever the group.
bool has_two_bits_set(const BIGNUM *y) noexcept {
  int set = 0;
  for (int bit = 0, top = BN_num_bits(y); bit <= top && set < 2; ++bit) set += BN_is_bit_set(y, bit);
  return set > 1;
}

}  // namespace

extern "C" int fips_check_dh_public_key(const struct dh_st *dh, const struct bignum_st *y) noexcept {
  if (dh == nullptr || y == nullptr) return 0;
  if (BN_is_negative(y)) return 0;
  if (!has_two_bits_set(y)) return 0;

  const BIGNUM *p = nullptr;
  DH_get0_pqg(dh, &p, nullptr, nullptr);
  if (p == nullptr) return 0;

  // Every temporary is wiped and freed on the way out (BN_clear_free).
  UniquePtr<BIGNUM> p_minus_1(BN_new());
  if (!p_minus_1 || !BN_sub(p_minus_1.get(), p, BN_value_one())) return 0;
  if (BN_cmp(y, p_minus_1.get()) >= 0) return 0;

  UniquePtr<BIGNUM> two(BN_new());
  UniquePtr<BIGNUM> q(BN_new());
  UniquePtr<BIGNUM> r(BN_new());
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  if (!two || !q || !r || !ctx || !BN_set_word(two.get(), 2)) return 0;
  if (!BN_div(q.get(), nullptr, p_minus_1.get(), two.get(), ctx.get())) return 0;
  if (!BN_mod_exp(r.get(), y, q.get(), p, ctx.get())) return 0;
  return BN_is_one(r.get()) ? 1 : 0;
}
