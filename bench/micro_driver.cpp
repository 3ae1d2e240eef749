// SPDX-License-Identifier: Apache-2.0
// bench_micro UNIT CASE: times one of the library's in-memory checks against
// the plain call that does the same work, in the same process, in rounds that
// alternate the two, and prints "LIB_MIN LIB_MEDIAN TOOL_MIN TOOL_MEDIAN" in
// seconds.
//
//   rct    the repetition count test over 64 MiB vs memchr over the same bytes
//          (one value looked for: no neighbours compared)
//   rct-loop  the same test vs a plain loop comparing each byte with the one
//          before it, the same work
//   hmac   the HMAC conditioning of a 640-byte block vs OpenSSL's HMAC() under
//          the unit's key; the digests must agree (the library also fetches
//          the key phrase through the platform on every call)
//   hmac-phrase  the same vs host_key_phrase() and HMAC() on every call, the
//          same work
//   rsa    the RSA key-pair consistency test vs OpenSSL's sign, verify,
//          encrypt and decrypt calls on the same 2048-bit key
//   dh     the Diffie-Hellman public value check vs DH_check_pub_key
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/driver.h"
#include "fips/fips.h"
#include "fips/platform.h"

namespace {

constexpr int kRounds = 5;

double seconds_of(const std::function<bool()> &body, bool &ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = body() && ok;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// Runs the library's body and the tool's in alternate rounds, each first in
// every other round, so that a slow spell of the machine falls on both; prints
// the minimum and the median of each. False from a body fails the case.
int alternate(const std::function<bool()> &library, const std::function<bool()> &tool) {
  bool ok = true;
  std::vector<double> library_times, tool_times;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      library_times.push_back(seconds_of(library, ok));
      tool_times.push_back(seconds_of(tool, ok));
    } else {
      tool_times.push_back(seconds_of(tool, ok));
      library_times.push_back(seconds_of(library, ok));
    }
  }
  if (!ok) {
    std::fprintf(stderr, "bench_micro: a call failed\n");
    return 1;
  }
  std::printf("%.6f %.6f %.6f %.6f\n", *std::min_element(library_times.begin(), library_times.end()),
              median(library_times), *std::min_element(tool_times.begin(), tool_times.end()),
              median(tool_times));
  return 0;
}

// Whether no byte of `data` repeats `cutoff` times in a row: each byte
// compared with the one before it, as plainly as it can be written.
bool no_long_run(const std::vector<unsigned char> &data, int cutoff) {
  int run = 1;
  for (std::size_t i = 1; i < data.size(); ++i) {
    run = data[i] == data[i - 1] ? run + 1 : 1;
    if (run >= cutoff) return false;
  }
  return true;
}

int repetition_count(bool same_work) {
  // Random bytes without a zero and without a run of ten: both sides scan it all.
  constexpr int kCutoff = 10;
  std::vector<unsigned char> data(std::size_t{64} << 20);
  if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1) return 1;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0) data[i] = static_cast<unsigned char>(i % 255 + 1);
    if (i >= 9 && std::memcmp(&data[i - 9], &data[i - 8], 8) == 0) data[i] ^= 0x80;
  }
  auto library = [&] {
    return fips_entropy_repetition_count_test(data.data(), static_cast<int>(data.size())) == 1;
  };
  if (same_work) return alternate(library, [&] { return no_long_run(data, kCutoff); });
  return alternate(library, [&] { return std::memchr(data.data(), 0, data.size()) == nullptr; });
}

int hmac_conditioning(bool with_phrase) {
  constexpr int kCalls = 100000;
  unsigned char block[640];
  // The unit's own key, as the library derives it: the phrase's first 16 bytes.
  unsigned char key[16];
  unsigned char library_out[EVP_MAX_MD_SIZE] = {};
  unsigned char tool_out[EVP_MAX_MD_SIZE] = {};
  if (RAND_bytes(block, sizeof block) != 1 || fips_get_key(key, sizeof key) == nullptr) return 1;
  unsigned int length = 0;
  if (fips_hmac_sha256_hash(block, sizeof block, library_out) != 0 ||
      HMAC(EVP_sha256(), key, sizeof key, block, sizeof block, tool_out, &length) == nullptr ||
      length != SHA256_DIGEST_LENGTH || std::memcmp(library_out, tool_out, length) != 0) {
    std::fprintf(stderr, "bench_micro: the library's HMAC differs from OpenSSL's\n");
    return 1;
  }
  return alternate(
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          if (fips_hmac_sha256_hash(block, sizeof block, library_out) != 0) return false;
        }
        return true;
      },
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          // As the library does: the phrase fetched for each call, and wiped after it.
          unsigned char phrase[FIPS_KEY_PHRASE_SIZE];
          if (with_phrase && host_key_phrase(phrase) != 0) return false;
          const unsigned char *under = with_phrase ? phrase : key;
          const bool ok =
              HMAC(EVP_sha256(), under, sizeof key, block, sizeof block, tool_out, &length) != nullptr;
          if (with_phrase) OPENSSL_cleanse(phrase, sizeof phrase);
          if (!ok) return false;
        }
        return true;
      });
}

int rsa_consistency() {
  constexpr int kCalls = 50;
  RSA *rsa = RSA_new();
  BIGNUM *e = BN_new();
  if (rsa == nullptr || e == nullptr || BN_set_word(e, RSA_F4) != 1 ||
      RSA_generate_key_ex(rsa, 2048, e, nullptr) != 1)
    return 1;
  const int result = alternate(
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          if (fips_rsa_consistency_test(rsa) != 1) return false;
        }
        return true;
      },
      // The same four operations on the same sizes, called directly.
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
      });
  BN_free(e);
  RSA_free(rsa);
  return result;
}

int dh_check() {
  constexpr int kCalls = 2000;
  DH *dh = DH_new_by_nid(NID_ffdhe2048);
  const BIGNUM *y = nullptr;
  if (dh != nullptr && DH_generate_key(dh) == 1) DH_get0_key(dh, &y, nullptr);
  if (y == nullptr) return 1;
  const int result = alternate(
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          if (fips_check_dh_public_key(dh, y) != 1) return false;
        }
        return true;
      },
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          int problems = 0;
          if (DH_check_pub_key(dh, y, &problems) != 1 || problems != 0) return false;
        }
        return true;
      });
  DH_free(dh);
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_micro UNIT rct|rct-loop|hmac|hmac-phrase|rsa|dh\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  const std::string which = argv[2];
  if (which == "rct") return repetition_count(false);
  if (which == "rct-loop") return repetition_count(true);
  if (which == "hmac") return hmac_conditioning(false);
  if (which == "hmac-phrase") return hmac_conditioning(true);
  if (which == "rsa") return rsa_consistency();
  if (which == "dh") return dh_check();
  std::fprintf(stderr, "bench_micro: no case %s\n", argv[2]);
  return 2;
}
