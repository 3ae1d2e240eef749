/* SPDX-License-Identifier: Apache-2.0 */
// Lower-case hex of bytes, for comparing with what independent tools print.
#pragma once

#include <string>

#include "util/hex.h"

using fips::to_hex;

inline std::string to_hex(const std::string &bytes) {
  return fips::to_hex(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}
