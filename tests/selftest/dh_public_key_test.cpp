// SPDX-License-Identifier: Apache-2.0
#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/obj_mac.h>

#include <ostream>
#include <string>
#include <vector>

#include "fips/selftest.h"
#include "tests/support/fixture.h"
#include "util/openssl_ptr.h"

namespace {

using fips::UniquePtr;

UniquePtr<BIGNUM> number(unsigned long value) {
  UniquePtr<BIGNUM> n(BN_new());
  BN_set_word(n.get(), value);
  return n;
}

UniquePtr<BIGNUM> copy(const BIGNUM *n) { return UniquePtr<BIGNUM>(BN_dup(n)); }

UniquePtr<BIGNUM> plus(const BIGNUM *a, unsigned long b) {
  UniquePtr<BIGNUM> sum = copy(a);
  BN_add_word(sum.get(), b);
  return sum;
}

UniquePtr<BIGNUM> minus(const BIGNUM *a, unsigned long b) {
  UniquePtr<BIGNUM> difference = copy(a);
  BN_sub_word(difference.get(), b);
  return difference;
}

UniquePtr<BIGNUM> bits(std::initializer_list<int> positions) {
  UniquePtr<BIGNUM> n = number(0);
  for (int position : positions) BN_set_bit(n.get(), position);
  return n;
}

UniquePtr<BIGNUM> negated(UniquePtr<BIGNUM> n) {
  BN_set_negative(n.get(), 1);
  return n;
}

// The verdict computed directly: 0 < y < p - 1 with two bits set, and y^((p-1)/2) = 1 mod p.
int expected_verdict(const BIGNUM *p, const BIGNUM *y) {
  if (BN_is_negative(y)) return 0;
  int set = 0;
  for (int i = 0; i < BN_num_bits(y); ++i) set += BN_is_bit_set(y, i);
  if (set < 2) return 0;
  UniquePtr<BIGNUM> p_minus_1 = minus(p, 1);
  if (BN_cmp(y, p_minus_1.get()) >= 0) return 0;
  UniquePtr<BIGNUM> q = copy(p_minus_1.get());
  BN_rshift1(q.get(), q.get());
  UniquePtr<BIGNUM> r(BN_new());
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  BN_mod_exp(r.get(), y, q.get(), p, ctx.get());
  return BN_is_one(r.get()) ? 1 : 0;
}

// Small values, powers of two, two bits set, random values on both sides of p - 1,
// the edges around p, squares, and negatives.
std::vector<UniquePtr<BIGNUM>> values_for(const BIGNUM *p) {
  std::vector<UniquePtr<BIGNUM>> values;
  for (unsigned long v = 0; v <= 40; ++v) values.push_back(number(v));
  for (int k : {6, 7, 8, 31, 32, 63, 64, 65, 255, 1023, 2046, 2047, 2048, 2049}) values.push_back(bits({k}));
  for (auto [a, b] :
       std::vector<std::pair<int, int>>{{0, 1}, {0, 2047}, {1, 2047}, {5, 900}, {2046, 2047}, {0, 2048}})
    values.push_back(bits({a, b}));
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  for (int i = 0; i < 80; ++i) {
    UniquePtr<BIGNUM> y(BN_new());
    BN_rand_range(y.get(), p);
    UniquePtr<BIGNUM> square(BN_new());
    BN_mod_sqr(square.get(), y.get(), p, ctx.get());
    values.push_back(std::move(y));
    values.push_back(std::move(square));
  }
  for (int i = 0; i < 40; ++i) {
    UniquePtr<BIGNUM> y(BN_new());
    BN_rand(y.get(), 2048 + i % 40, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    values.push_back(std::move(y));
  }
  for (unsigned long d : {2UL, 3UL, 4UL}) values.push_back(minus(p, d));
  for (unsigned long d : {0UL, 1UL, 9UL, 10UL}) values.push_back(plus(p, d));
  values.push_back(minus(p, 1));
  for (unsigned long v : {1UL, 3UL, 9UL, 12345UL}) values.push_back(negated(number(v)));
  values.push_back(negated(minus(p, 2)));
  return values;
}

struct Group {
  const char *name;
  UniquePtr<DH> (*make)();
};

// Parameters print by name in test listings.
void PrintTo(const Group &c, std::ostream *os) { *os << c.name; }

UniquePtr<DH> modp_2048() {
  UniquePtr<DH> dh(DH_new());
  DH_set0_pqg(dh.get(), BN_get_rfc3526_prime_2048(nullptr), nullptr, number(2).release());
  return dh;
}

UniquePtr<DH> ffdhe_2048() { return UniquePtr<DH>(DH_new_by_nid(NID_ffdhe2048)); }

const Group kGroups[] = {{"modp2048", modp_2048}, {"ffdhe2048", ffdhe_2048}};

// The same group with the subgroup order set to `q`.
UniquePtr<DH> with_order(const DH *group, const BIGNUM *q) {
  const BIGNUM *p = nullptr, *g = nullptr;
  DH_get0_pqg(group, &p, nullptr, &g);
  UniquePtr<DH> dh(DH_new());
  DH_set0_pqg(dh.get(), BN_dup(p), BN_dup(q), BN_dup(g));
  return dh;
}

class DhPublicKeyTest : public FipsTest, public ::testing::WithParamInterface<Group> {};

TEST_P(DhPublicKeyTest, AgreesWithTheDirectComputationAndOpenSsl) {
  UniquePtr<DH> group = GetParam().make();
  ASSERT_NE(group, nullptr);
  const BIGNUM *p = nullptr;
  DH_get0_pqg(group.get(), &p, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(BN_num_bits(p), 2048);

  UniquePtr<BIGNUM> q = minus(p, 1);
  BN_rshift1(q.get(), q.get());
  UniquePtr<BIGNUM> wrong_q = number(7);
  UniquePtr<DH> right_q = with_order(group.get(), q.get());
  UniquePtr<DH> bogus_q = with_order(group.get(), wrong_q.get());

  int passed = 0, failed = 0;
  for (const UniquePtr<BIGNUM> &y : values_for(p)) {
    char *text = BN_bn2hex(y.get());
    SCOPED_TRACE(text);
    OPENSSL_free(text);
    const int expected = expected_verdict(p, y.get());
    EXPECT_EQ(fips_check_dh_public_key(group.get(), y.get()), expected);
    // A wrong order in the object never changes the verdict (the groups carry none and the right one).
    EXPECT_EQ(fips_check_dh_public_key(bogus_q.get(), y.get()), expected);
    // OpenSSL checks 1 < y < p - 1 and the order; it lets powers of two through, so compare the rest.
    int set = 0;
    for (int i = 0; i < BN_num_bits(y.get()); ++i) set += BN_is_bit_set(y.get(), i);
    if (!BN_is_negative(y.get()) && set >= 2) {
      int codes = 0;
      ASSERT_EQ(DH_check_pub_key(right_q.get(), y.get(), &codes), 1);
      EXPECT_EQ(codes == 0 ? 1 : 0, expected) << "DH_check_pub_key codes " << codes;
    }
    (expected == 1 ? passed : failed)++;
  }
  // The values reach both verdicts, so the agreement above means something.
  EXPECT_GT(passed, 50);
  EXPECT_GT(failed, 50);
}

TEST_P(DhPublicKeyTest, EdgeValues) {
  UniquePtr<DH> group = GetParam().make();
  const BIGNUM *p = nullptr;
  DH_get0_pqg(group.get(), &p, nullptr, nullptr);
  struct Edge {
    const char *name;
    UniquePtr<BIGNUM> y;
    int expected;
  };
  Edge edges[] = {
      {"9 is a square with two bits set", number(9), 1},
      {"4 is a square but a power of two", number(4), 0},
      {"p - 1", minus(p, 1), 0},
      {"p", copy(p), 0},
      {"p + 9", plus(p, 9), 0},
      {"-9", negated(number(9)), 0},
      {"0", number(0), 0},
      {"1", number(1), 0},
  };
  for (const Edge &edge : edges)
    EXPECT_EQ(fips_check_dh_public_key(group.get(), edge.y.get()), edge.expected) << edge.name;
}

INSTANTIATE_TEST_SUITE_P(Groups, DhPublicKeyTest, ::testing::ValuesIn(kGroups),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using DhPublicKeyArgumentsTest = FipsTest;

TEST_F(DhPublicKeyArgumentsTest, MissingPrimeOrArgumentsFail) {
  UniquePtr<DH> no_prime(DH_new());
  UniquePtr<DH> group = modp_2048();
  UniquePtr<BIGNUM> nine = number(9);
  EXPECT_EQ(fips_check_dh_public_key(no_prime.get(), nine.get()), 0);
  EXPECT_EQ(fips_check_dh_public_key(nullptr, nine.get()), 0);
  EXPECT_EQ(fips_check_dh_public_key(group.get(), nullptr), 0);
}

// With p = 13 (p - 1 = 12 is a multiple of 4) p - 1 and p + 10 raise to 1, so only the
// range check turns them away; in the safe-prime groups above the power does it too.
TEST_F(DhPublicKeyArgumentsTest, RangeIsCheckedBeforeThePower) {
  UniquePtr<DH> dh(DH_new());
  DH_set0_pqg(dh.get(), number(13).release(), nullptr, number(2).release());
  for (auto [y, expected] : std::vector<std::pair<unsigned long, int>>{{3, 1}, {10, 1}, {12, 0}, {23, 0}}) {
    UniquePtr<BIGNUM> value = number(y);
    EXPECT_EQ(fips_check_dh_public_key(dh.get(), value.get()), expected) << y;
  }
}

}  // namespace
