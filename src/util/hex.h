/* SPDX-License-Identifier: Apache-2.0 */
// Lower-case hex text of bytes, for the simulator's records, fipsctl's output
// and the tests' comparisons with what independent tools print.
#pragma once

#include <cstddef>
#include <string>

namespace fips {

inline std::string to_hex(const unsigned char *bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace fips
