// Lower-case hex of bytes, for comparing with what independent tools print.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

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
