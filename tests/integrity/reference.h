// Independent answers for the integrity tests, computed with OpenSSL's own
// one-shot HMAC rather than anything of the library.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <string>

#include "tests/support/recording_platform.h"

inline std::string to_hex(const unsigned char *bytes, std::size_t size) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

inline std::string to_hex(const std::string &bytes) {
  return to_hex(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

// HMAC-SHA256 of `message` under the first 16 bytes of `phrase`, in hex.
inline std::string reference_hmac(const std::string &message,
                                  const std::array<unsigned char, 108> &phrase = rec::test_key_phrase()) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), phrase.data(), 16, reinterpret_cast<const unsigned char *>(message.data()),
       message.size(), out, &length);
  return to_hex(out, length);
}
