#include "mode/find_needle.h"

#include <string.h>

namespace fips {

std::int64_t _find_needle(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                          const char *needle) noexcept {
  if (haystack == nullptr || needle == nullptr || start < 0) return -1;
  const std::size_t length = ::strlen(needle);
  if (length == 0 || last < start) return -1;
  // Unsigned, so that a range up to INT64_MAX cannot overflow.
  const std::uint64_t range = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(start) + 1;
  if (range < length) return -1;
  // memmem over exactly [start, last] finds the first match that ends by `last`.
  const void *hit = ::memmem(haystack + start, range, needle, length);
  return hit == nullptr ? -1 : static_cast<const unsigned char *>(hit) - haystack;
}

}  // namespace fips
