// bench_micro UNIT CASE: times one of the library's in-memory checks against
// the plain call that does the same work, in the same process, and prints
// "LIBRARY_SECONDS TOOL_SECONDS" (each the best of a few repeats).
//
//   rct    the repetition count test over 64 MiB vs memchr over the same bytes
//   hmac   the HMAC conditioning of a 640-byte block vs OpenSSL's HMAC()
//   rsa    the RSA key-pair consistency test vs OpenSSL's sign, verify,
//          encrypt and decrypt calls on the same 2048-bit key
//   dh     the Diffie-Hellman public value check vs DH_check_pub_key
#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/driver.h"
#include "fips/fips.h"

namespace {

constexpr int kRepeats = 5;

// Best wall time of `body` over the repeats, in seconds; false from the body fails the case.
double best_seconds(const std::function<bool()> &body, bool &ok) {
  double best = 0;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ok = body() && ok;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (i == 0 || took.count() < best) best = took.count();
  }
  return best;
}

int report(double library, double tool, bool ok) {
  if (!ok) {
    std::fprintf(stderr, "bench_micro: a call failed\n");
    return 1;
  }
  std::printf("%.6f %.6f\n", library, tool);
  return 0;
}

int repetition_count() {
  // Random bytes without a zero and without a run of ten: both sides scan it all.
  std::vector<unsigned char> data(std::size_t{64} << 20);
  if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1) return 1;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0) data[i] = static_cast<unsigned char>(i % 255 + 1);
    if (i >= 9 && std::memcmp(&data[i - 9], &data[i - 8], 8) == 0) data[i] ^= 0x80;
  }
  bool ok = true;
  const double library = best_seconds(
      [&] { return fips_entropy_repetition_count_test(data.data(), static_cast<int>(data.size())) == 1; },
      ok);
  const double tool = best_seconds([&] { return std::memchr(data.data(), 0, data.size()) == nullptr; }, ok);
  return report(library, tool, ok);
}

int hmac_conditioning() {
  constexpr int kCalls = 100000;
  unsigned char block[640];
  unsigned char key[16];
  unsigned char out[EVP_MAX_MD_SIZE];
  if (RAND_bytes(block, sizeof block) != 1 || RAND_bytes(key, sizeof key) != 1) return 1;
  bool ok = true;
  const double library = best_seconds(
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          if (fips_hmac_sha256_hash(block, sizeof block, out) != 0) return false;
        }
        return true;
      },
      ok);
  const double tool = best_seconds(
      [&] {
        unsigned int length = 0;
        for (int i = 0; i < kCalls; ++i) {
          if (HMAC(EVP_sha256(), key, sizeof key, block, sizeof block, out, &length) == nullptr) return false;
        }
        return true;
      },
      ok);
  return report(library, tool, ok);
}

int rsa_consistency() {
  constexpr int kCalls = 50;
  RSA *rsa = RSA_new();
  BIGNUM *e = BN_new();
  bool ok = rsa != nullptr && e != nullptr && BN_set_word(e, RSA_F4) == 1 &&
            RSA_generate_key_ex(rsa, 2048, e, nullptr) == 1;
  const double library = best_seconds(
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          if (fips_rsa_consistency_test(rsa) != 1) return false;
        }
        return true;
      },
      ok);
  // The same four operations on the same sizes, called directly.
  const double tool = best_seconds(
      [&] {
        unsigned char message[272] = {1};
        unsigned char digest[SHA_DIGEST_LENGTH];
        unsigned char signature[256];
        unsigned char cipher[256];
        unsigned char plain[256];
        unsigned char secret[20] = {2};
        for (int i = 0; i < kCalls; ++i) {
          unsigned int length = sizeof signature;
          if (SHA1(message, sizeof message, digest) == nullptr ||
              RSA_sign(NID_sha1, digest, sizeof digest, signature, &length, rsa) != 1 ||
              RSA_verify(NID_sha1, digest, sizeof digest, signature, length, rsa) != 1 ||
              RSA_public_encrypt(sizeof secret, secret, cipher, rsa, RSA_PKCS1_PADDING) != 256 ||
              RSA_private_decrypt(256, cipher, plain, rsa, RSA_PKCS1_PADDING) != sizeof secret)
            return false;
        }
        return true;
      },
      ok);
  BN_free(e);
  RSA_free(rsa);
  return report(library, tool, ok);
}

int dh_check() {
  constexpr int kCalls = 2000;
  DH *dh = DH_new_by_nid(NID_ffdhe2048);
  bool ok = dh != nullptr && DH_generate_key(dh) == 1;
  const BIGNUM *y = nullptr;
  if (ok) DH_get0_key(dh, &y, nullptr);
  ok = ok && y != nullptr;
  const double library = best_seconds(
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          if (fips_check_dh_public_key(dh, y) != 1) return false;
        }
        return true;
      },
      ok);
  const double tool = best_seconds(
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          int problems = 0;
          if (DH_check_pub_key(dh, y, &problems) != 1 || problems != 0) return false;
        }
        return true;
      },
      ok);
  DH_free(dh);
  return report(library, tool, ok);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_micro UNIT rct|hmac|rsa|dh\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  const std::string which = argv[2];
  if (which == "rct") return repetition_count();
  if (which == "hmac") return hmac_conditioning();
  if (which == "rsa") return rsa_consistency();
  if (which == "dh") return dh_check();
  std::fprintf(stderr, "bench_micro: no case %s\n", argv[2]);
  return 2;
}
