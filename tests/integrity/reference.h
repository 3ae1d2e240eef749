/* SPDX-License-Identifier: Apache-2.0 */
// Independent answers for the integrity tests, computed with OpenSSL's own
// one-shot HMAC rather than anything of the library.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <string>

#include "tests/support/hex.h"
#include "tests/support/recording_platform.h"

// HMAC-SHA256 of `message` under the first 16 bytes of `phrase`, in hex.
inline std::string reference_hmac(const std::string &message,
                                  const rec::KeyPhrase &phrase = rec::test_key_phrase()) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), phrase.data(), 16, reinterpret_cast<const unsigned char *>(message.data()),
       message.size(), out, &length);
  return to_hex(out, length);
}
