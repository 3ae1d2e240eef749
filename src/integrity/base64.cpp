// SPDX-License-Identifier: Apache-2.0
// The resolver library's coder does the work; these wrappers guard the
// arguments it would otherwise dereference and make its bound exact.
#include "integrity/base64.h"

#include <resolv.h>

#include <cstring>

#include "util/wiped.h"

namespace {

// The resolver's decoder writes a zero byte one past a final partial group, so
// it refuses text that would exactly fill its target. Small targets (all of
// this library's) decode through a scratch buffer with that spare byte.
constexpr std::size_t kScratchSize = 1024;

}  // namespace

int miglib_b64_ntop(const unsigned char *source, std::size_t length, char *target,
                    std::size_t target_size) noexcept {
  if ((source == nullptr && length > 0) || target == nullptr) return -1;
  return b64_ntop(source, length, target, target_size);
}

int miglib_b64_pton(const char *text, unsigned char *target, std::size_t target_size) noexcept {
  // A null target would make the resolver's coder only count: we always decode.
  if (text == nullptr || target == nullptr) return -1;
  if (target_size >= kScratchSize) return b64_pton(text, target, target_size);
  fips::Wiped<unsigned char[kScratchSize]> scratch;
  int decoded = b64_pton(text, scratch.data(), target_size + 1);
  if (decoded > static_cast<int>(target_size)) decoded = -1;
  if (decoded > 0) std::memcpy(target, scratch.data(), static_cast<std::size_t>(decoded));
  return decoded;
}
