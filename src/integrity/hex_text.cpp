// SPDX-License-Identifier: Apache-2.0
// Bytes as lower-case hexadecimal text.
#include <cstddef>

#include "fips/integrity.h"

extern "C" int hex_to_str(const unsigned char *data, int len, char *out, int out_size) noexcept {
  if (data == nullptr || out == nullptr || len < 0) return -1;
  if (static_cast<long long>(out_size) < 2LL * len + 1) return -1;
  static constexpr char kDigits[] = "0123456789abcdef";
  // Nothing at all is written for no bytes, not even the terminator.
  for (std::size_t i = 0; i < static_cast<std::size_t>(len); ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0f];
    out[2 * i + 2] = '\0';
  }
  return 0;
}
