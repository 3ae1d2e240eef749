/* SPDX-License-Identifier: Apache-2.0 */
// Plain text search over the bytes of a configuration file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fips {

// One text to look for, with three of its bytes that tell a match from a near
// one best: its rarest byte in configuration text, its last byte, and the
// rarest of the others. The haystack is compared on those first (the two
// farthest apart, then the third where both match), so that lines sharing a
// needle's prefix ("set s...") or its end ("...able") cost little more than
// others.
class Needle {
 public:
  // `text` ends at its first NUL and must outlive the needle.
  explicit Needle(const char *text) noexcept;

  const char *text() const noexcept { return text_; }
  std::size_t size() const noexcept { return size_; }
  // The offsets of the bytes compared first, in that order: the first two
  // are the farthest apart (some are the same in a needle shorter than three
  // bytes).
  std::size_t first_check() const noexcept { return checks_[0]; }
  std::size_t second_check() const noexcept { return checks_[1]; }
  std::size_t third_check() const noexcept { return checks_[2]; }

 private:
  const char *text_;
  std::size_t size_;
  std::size_t checks_[3] = {};
};

// A match: which needle (its index in the list), and where it begins.
struct NeedleHit {
  int needle = -1;
  std::int64_t at = -1;
  explicit operator bool() const noexcept { return needle >= 0; }
};

// The first position p >= start where one of `needles` matches with the match
// ending at or before `last` (inclusive); the earliest needle in the list when
// several begin there. Bytes of `haystack` from `start` to `last` must be
// readable; nothing outside them is read. Empty needles never match; up to
// four needles are looked for.
NeedleHit find_first(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                     const Needle *needles, std::size_t count) noexcept;

// How many haystack bytes the processor compares at once: 32 with AVX2, else 16.
std::int64_t block_width() noexcept;
// find_first comparing `width` bytes at once, 16 or block_width(), so that
// the tests try both scans on any processor; none for another width.
NeedleHit find_first(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                     const Needle *needles, std::size_t count, std::int64_t width) noexcept;

// The first position p >= start where all of `needle` matches and the match
// ends at or before `last` (inclusive), or -1. Bytes of `haystack` from `start`
// to `last` must be readable; nothing outside them is read. A NUL byte in the
// haystack is an ordinary mismatch. -1 for a null argument, a negative `start`
// or an empty needle.
std::int64_t _find_needle(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                          const char *needle) noexcept;

}  // namespace fips
