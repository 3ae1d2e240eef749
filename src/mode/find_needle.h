// Plain text search over a mapped configuration file.
#pragma once

#include <cstdint>

namespace fips {

// The first position p >= start where all of `needle` matches and the match
// ends at or before `last` (inclusive), or -1. Bytes of `haystack` from `start`
// to `last` must be readable; nothing outside them is read. A NUL byte in the
// haystack is an ordinary mismatch. -1 for a null argument, a negative `start`
// or an empty needle.
std::int64_t _find_needle(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                          const char *needle) noexcept;

}  // namespace fips
