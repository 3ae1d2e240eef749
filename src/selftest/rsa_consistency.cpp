// SPDX-License-Identifier: Apache-2.0
// Proves that the two halves of an RSA key pair belong together: a signature
// that verifies, then a block that survives public encryption and private
// decryption.
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "fips/selftest.h"
#include "state/mode_state.h"

namespace {

constexpr std::size_t kMessageSize = 272;
constexpr std::size_t kPlainSize = 20;
// Keys up to this modulus size are signed; larger ones fail unsigned. The
// signature buffer is sized by it, so no accepted key can sign past its end.
constexpr int kMaxModulusBytes = 271;

// Binary on purpose: zero bytes inside, so its length is never taken from a terminator.
constexpr std::array<unsigned char, kMessageSize> kOriginalText = [] {
  std::array<unsigned char, kMessageSize> text{};
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<unsigned char>((i * 167 + 89) % 256);
  return text;
}();
static_assert(kOriginalText[1] == 0 && kOriginalText[257] == 0, "the sign-test message must hold zero bytes");

constexpr unsigned char kPlain[kPlainSize] = {0x4b, 0x00, 0x9e, 0x31, 0xd7, 0x62, 0x00, 0xa8, 0x15, 0xf3,
                                              0x5c, 0x87, 0x2e, 0xc9, 0x70, 0x0b, 0xe4, 0x93, 0x3a, 0x66};

// A key object without a modulus has no size to ask about.
bool has_modulus(const RSA *rsa) noexcept {
  const BIGNUM *n = nullptr;
  if (rsa != nullptr) RSA_get0_key(rsa, &n, nullptr, nullptr);
  return n != nullptr;
}

bool fips_rsa_sign_verify_consistency_test(RSA *rsa) noexcept {
  if (!has_modulus(rsa)) return false;
  if (RSA_size(rsa) > kMaxModulusBytes) return false;

  unsigned char digest[SHA_DIGEST_LENGTH];
  if (SHA1(kOriginalText.data(), kOriginalText.size(), digest) == nullptr) return false;

  unsigned char signature[kMaxModulusBytes];
  unsigned int signature_length = sizeof signature;
  if (RSA_sign(NID_sha1, digest, sizeof digest, signature, &signature_length, rsa) == 0) return false;
  if (RSA_verify(NID_sha1, digest, sizeof digest, signature, signature_length, rsa) == 0) return false;
  return true;
}

bool fips_rsa_wrap_unwrap_consistency_test(RSA *rsa) noexcept {
  if (!has_modulus(rsa)) {
    std::puts("empty key pair");
    return false;
  }
  const int n = RSA_size(rsa);
  std::unique_ptr<unsigned char[]> cipher(new (std::nothrow) unsigned char[static_cast<std::size_t>(n)]);
  if (!cipher) {
    std::puts("Can't allocate memory for cipher");
    return false;
  }
  // A private decryption writes at most the modulus size.
  std::unique_ptr<unsigned char[]> recovered(new (std::nothrow) unsigned char[static_cast<std::size_t>(n)]);
  if (!recovered) {
    std::puts("Can't allocate memory for result plain");
    return false;
  }

  if (RSA_public_encrypt(kPlainSize, kPlain, cipher.get(), rsa, RSA_PKCS1_PADDING) != n) {
    std::puts("Error applying public key to plain");
    return false;
  }
  if (std::memcmp(cipher.get(), kPlain, kPlainSize) == 0) {
    std::puts("Cipher is the same as plain");
    return false;
  }
  if (RSA_private_decrypt(n, cipher.get(), recovered.get(), rsa, RSA_PKCS1_PADDING) !=
      static_cast<int>(kPlainSize)) {
    std::puts("Error recovering plain from cipher");
    return false;
  }
  if (std::memcmp(recovered.get(), kPlain, kPlainSize) != 0) {
    std::puts("Result plain mismatches original plain");
    return false;
  }
  return true;
}

}  // namespace

extern "C" int fips_rsa_consistency_test(struct rsa_st *rsa) noexcept {
  if (fips::is_fips_enabled() == 0) return 1;
  if (!fips_rsa_sign_verify_consistency_test(rsa)) {
    std::puts("RSA sign-verify failed");
    return 0;
  }
  if (!fips_rsa_wrap_unwrap_consistency_test(rsa)) {
    std::puts("RSA wrap-unwrap test failed");
    return 0;
  }
  return 1;
}
