// SPDX-License-Identifier: Apache-2.0
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fips/selftest.h"
#include "tests/support/fixture.h"
#include "util/openssl_ptr.h"

namespace {

using fips::UniquePtr;

// Keys are made once per run: generating them is the slow part.
RSA *key_of_bits(int bits, int which = 0) {
  static std::map<std::pair<int, int>, UniquePtr<RSA>> keys;
  UniquePtr<RSA> &key = keys[{bits, which}];
  if (!key) {
    key.reset(RSA_new());
    UniquePtr<BIGNUM> e(BN_new());
    if (!e || !BN_set_word(e.get(), RSA_F4) || RSA_generate_key_ex(key.get(), bits, e.get(), nullptr) != 1)
      key.reset();
  }
  return key.get();
}

// The public half of `pub` with the private exponent of `priv`: a pair that does not belong together.
UniquePtr<RSA> mismatched_pair(const RSA *pub, const RSA *priv) {
  const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
  RSA_get0_key(pub, &n, &e, nullptr);
  RSA_get0_key(priv, nullptr, nullptr, &d);
  UniquePtr<RSA> pair(RSA_new());
  RSA_set0_key(pair.get(), BN_dup(n), BN_dup(e), BN_dup(d));
  return pair;
}

// A key whose operations can be watched or bent, one operation at a time.
struct MethodDeleter {
  void operator()(RSA_METHOD *m) const { RSA_meth_free(m); }
};
using Method = std::unique_ptr<RSA_METHOD, MethodDeleter>;

int g_private_encryptions = 0;

// Signs into a buffer of its own and copies the signature out from instrumented code, so
// AddressSanitizer sees every byte written to the caller's buffer (OpenSSL's own writes it cannot).
int counting_priv_enc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
  ++g_private_encryptions;
  std::vector<unsigned char> out(static_cast<std::size_t>(RSA_size(rsa)));
  int n = RSA_meth_get_priv_enc(RSA_get_default_method())(flen, from, out.data(), rsa, padding);
  if (n > 0) std::memcpy(to, out.data(), static_cast<std::size_t>(n));
  return n;
}

struct BentKey {
  Method method;
  UniquePtr<RSA> key;
};

BentKey bend(const RSA *original, void (*change)(RSA_METHOD *)) {
  BentKey bent{Method(RSA_meth_dup(RSA_get_default_method())), UniquePtr<RSA>(RSAPrivateKey_dup(original))};
  RSA_meth_set_priv_enc(bent.method.get(), counting_priv_enc);
  if (change != nullptr) change(bent.method.get());
  RSA_set_method(bent.key.get(), bent.method.get());
  return bent;
}

class RsaConsistencyTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    platform().fips_mode = 1;
    g_private_encryptions = 0;
  }

  // The verdict and the whole of what the test printed.
  std::pair<int, std::string> run(RSA *key) {
    StdoutCapture capture;
    int result = fips_rsa_consistency_test(key);
    return {result, capture.take()};
  }
};

TEST_F(RsaConsistencyTest, MatchingPairPassesSilently) {
  ASSERT_NE(key_of_bits(2048), nullptr);
  EXPECT_EQ(run(key_of_bits(2048)), std::make_pair(1, std::string()));
}

TEST_F(RsaConsistencyTest, FipsModeOffPassesEveryKeyUnlooked) {
  platform().fips_mode = 0;
  UniquePtr<RSA> mismatched = mismatched_pair(key_of_bits(2048), key_of_bits(2048, 1));
  UniquePtr<RSA> empty(RSA_new());
  for (RSA *key : {static_cast<RSA *>(nullptr), empty.get(), mismatched.get(), key_of_bits(3072)})
    EXPECT_EQ(run(key), std::make_pair(1, std::string()));
}

TEST_F(RsaConsistencyTest, KeysThatCannotSignFailTheSignVerifyTestOnly) {
  UniquePtr<RSA> mismatched = mismatched_pair(key_of_bits(2048), key_of_bits(2048, 1));
  // A key object without a modulus takes the null key's road instead of crashing.
  UniquePtr<RSA> empty(RSA_new());
  for (RSA *key : {static_cast<RSA *>(nullptr), empty.get(), mismatched.get()})
    EXPECT_EQ(run(key), std::make_pair(0, std::string("RSA sign-verify failed\n")));
}

// From 272 bytes on, the first size whose signature would not fit the buffer.
TEST_F(RsaConsistencyTest, KeyLargerThan271BytesFailsWithoutSigning) {
  for (int bytes : {272, 384}) {
    SCOPED_TRACE(bytes);
    RSA *key = key_of_bits(bytes * 8);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(RSA_size(key), bytes);
    BentKey big = bend(key, nullptr);
    g_private_encryptions = 0;
    EXPECT_EQ(run(big.key.get()), std::make_pair(0, std::string("RSA sign-verify failed\n")));
    EXPECT_EQ(g_private_encryptions, 0);
  }
}

// Moduli of 257 to 271 bytes pass the size check; their signatures must fit the buffer
// (AddressSanitizer watches the sanitize build) and the pair is really tested.
TEST_F(RsaConsistencyTest, ModuliFrom257To271BytesAreSignedWithinTheBuffer) {
  for (int bytes : {256, 257, 264, 271}) {
    SCOPED_TRACE(bytes);
    RSA *key = key_of_bits(bytes * 8);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(RSA_size(key), bytes);
    BentKey watched = bend(key, nullptr);
    g_private_encryptions = 0;
    EXPECT_EQ(run(watched.key.get()), std::make_pair(1, std::string()));
    EXPECT_EQ(g_private_encryptions, 1);
  }
}

// Wrap-unwrap failures, each made by bending one operation of a good key.
constexpr unsigned char kOtherBlock[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                           11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

struct WrapCase {
  const char *name;
  void (*change)(RSA_METHOD *);
  const char *reason;
};

// Parameters print by name in test listings.
void PrintTo(const WrapCase &c, std::ostream *os) { *os << c.name; }

const WrapCase kWrapCases[] = {
    {"encryption_fails",
     [](RSA_METHOD *m) {
       RSA_meth_set_pub_enc(m, [](int, const unsigned char *, unsigned char *, RSA *, int) { return -1; });
     },
     "Error applying public key to plain"},
    {"encryption_short",
     [](RSA_METHOD *m) {
       RSA_meth_set_pub_enc(
           m, [](int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
             return RSA_meth_get_pub_enc(RSA_get_default_method())(flen, from, to, rsa, padding) - 1;
           });
     },
     "Error applying public key to plain"},
    {"cipher_equals_plain",
     [](RSA_METHOD *m) {
       RSA_meth_set_pub_enc(m, [](int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int) {
         std::memset(to, 0, static_cast<std::size_t>(RSA_size(rsa)));
         std::memcpy(to, from, static_cast<std::size_t>(flen));
         return RSA_size(rsa);
       });
     },
     "Cipher is the same as plain"},
    {"decryption_fails",
     [](RSA_METHOD *m) {
       RSA_meth_set_priv_dec(m, [](int, const unsigned char *, unsigned char *, RSA *, int) { return -1; });
     },
     "Error recovering plain from cipher"},
    {"decryption_short",
     [](RSA_METHOD *m) {
       RSA_meth_set_priv_dec(
           m, [](int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
             return RSA_meth_get_priv_dec(RSA_get_default_method())(flen, from, to, rsa, padding) - 1;
           });
     },
     "Error recovering plain from cipher"},
    {"decryption_yields_other_bytes",
     [](RSA_METHOD *m) {
       RSA_meth_set_priv_dec(m, [](int, const unsigned char *, unsigned char *to, RSA *, int) {
         std::memcpy(to, kOtherBlock, sizeof kOtherBlock);
         return static_cast<int>(sizeof kOtherBlock);
       });
     },
     "Result plain mismatches original plain"},
};

class RsaWrapTest : public RsaConsistencyTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(RsaWrapTest, ReasonThenVerdictAfterASignatureThatVerifies) {
  BentKey bent = bend(key_of_bits(2048), GetParam().change);
  EXPECT_EQ(run(bent.key.get()),
            std::make_pair(0, std::string(GetParam().reason) + "\nRSA wrap-unwrap test failed\n"));
  EXPECT_EQ(g_private_encryptions, 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, RsaWrapTest, ::testing::ValuesIn(kWrapCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
