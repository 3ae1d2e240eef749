// SPDX-License-Identifier: Apache-2.0
#include "mode/find_needle.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace fips {
namespace {

// Bytes in the order they grow rarer in configuration text (indentation,
// keywords, quoted names, addresses); every byte not listed is rarer still.
constexpr char kCommonFirst[] = " e\ntsnaiordclupmh\"fg.01-_x2y3b54w6789vkjqz";
constexpr std::size_t kMaxNeedles = 4;
constexpr std::int64_t kBlock = 16;

// Higher for rarer bytes.
std::size_t rarity(char byte) {
  const void *at = std::memchr(kCommonFirst, byte, sizeof kCommonFirst - 1);
  return at == nullptr ? sizeof kCommonFirst
                       : static_cast<std::size_t>(static_cast<const char *>(at) - kCommonFirst);
}

// Longer needles are compared one candidate at a time.
constexpr std::size_t kSpread = 32;
constexpr int kFewCandidates = 2;

// A needle to look for, with its index in the caller's list. Its bytes are
// spread over vectors only where they are compared: kept here, they would put
// 2 KiB more on the caller's stack.
struct Prepared {
  const Needle *needle;
  int index;
};

void prepare(const Needle &needle, int index, Prepared &p) {
  p.needle = &needle;
  p.index = index;
}

// 0xff in each of the 16 bytes from `at` that equals its byte in `bytes`.
__m128i equal(const unsigned char *at, __m128i bytes) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), bytes);
}

unsigned equal_at(const unsigned char *at, __m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(equal(at, bytes)));
}

// Of the candidates, the positions where the whole needle matches; reads the
// bytes up to block + 15 + its size - 1. A few candidates are compared one by
// one; many are compared a needle byte at a time for all 16 positions at
// once, so that no input makes a block cost more than one vector compare per
// needle byte.
unsigned confirmed(const unsigned char *block, const Prepared &p, unsigned mask) {
  const Needle &needle = *p.needle;
  if (__builtin_popcount(mask) <= kFewCandidates || needle.size() > kSpread) {
    for (unsigned rest = mask; rest != 0; rest &= rest - 1) {
      const int bit = __builtin_ctz(rest);
      if (std::memcmp(block + bit, needle.text(), needle.size()) != 0) mask &= ~(1U << bit);
    }
    return mask;
  }
  const char *text = needle.text();
  for (std::size_t k = 0; k < needle.size() && mask != 0; ++k)
    mask &= equal_at(block + k, _mm_set1_epi8(text[k]));
  return mask;
}

// Haystack bytes compared at once: 16, or 32 where the processor has AVX2.
// Written with the compiler's vector types, so that one scan serves both: in
// a function built for AVX2 the same code uses the wider registers.
struct Narrow {
  typedef unsigned char Bytes __attribute__((vector_size(16)));
};
struct Wide {
  typedef unsigned char Bytes __attribute__((vector_size(32)));
};

template <class Lanes>
using Bytes = typename Lanes::Bytes;
template <class Lanes>
using Mask = decltype(Bytes<Lanes>{} == Bytes<Lanes>{});

// One bit per position of the block, for the lanes that are set.
template <class Lanes>
[[gnu::always_inline]] inline unsigned bits_of(const Mask<Lanes> &mask) {
  __m128i halves[sizeof mask / 16];
  std::memcpy(halves, &mask, sizeof mask);
  unsigned bits = 0;
  for (std::size_t h = 0; h < sizeof mask / 16; ++h)
    bits |= static_cast<unsigned>(_mm_movemask_epi8(halves[h])) << (16 * h);
  return bits;
}

template <class Lanes>
[[gnu::always_inline]] inline bool any_set(const Mask<Lanes> &mask) {
  __m128i halves[sizeof mask / 16];
  std::memcpy(halves, &mask, sizeof mask);
  __m128i all = halves[0];
  for (std::size_t h = 1; h < sizeof mask / 16; ++h) all = _mm_or_si128(all, halves[h]);
  return _mm_movemask_epi8(all) != 0;
}

// What the scan of a block needs most, kept apart so that it stays in registers.
struct Filter {
  std::size_t first;
  std::size_t second;
  std::size_t third;
  unsigned char first_byte;
  unsigned char second_byte;
  unsigned char third_byte;
};

// Each needle's candidates in the block at `block` on its first two checks,
// and all of them together. The vector compares are what the scan spends its
// time on: two a needle, not three, keep a second needle from costing as much
// again as the first.
template <class Lanes, std::size_t N>
[[gnu::always_inline]] inline void filter_block(const unsigned char *block, const Filter *filters,
                                                Mask<Lanes> *masks, Mask<Lanes> &any) {
  // Unrolled, so that every needle's bytes and offsets stay in registers.
#pragma GCC unroll 4
  for (std::size_t i = 0; i < N; ++i) {
    const Filter &f = filters[i];
    Bytes<Lanes> first, second;
    std::memcpy(&first, block + f.first, sizeof first);
    std::memcpy(&second, block + f.second, sizeof second);
    masks[i] = (first == f.first_byte) & (second == f.second_byte);
    any |= masks[i];
  }
}

// The third check, only for a block whose first two found candidates.
template <class Lanes, std::size_t N>
[[gnu::always_inline]] inline void third_check(const unsigned char *block, const Filter *filters,
                                               Mask<Lanes> *masks) {
  for (std::size_t i = 0; i < N; ++i) {
    Bytes<Lanes> third;
    std::memcpy(&third, block + filters[i].third, sizeof third);
    masks[i] &= third == filters[i].third_byte;
  }
}

// The earliest whole match among the candidates of the block at `at`.
template <class Lanes, std::size_t N>
[[gnu::always_inline]] inline NeedleHit first_match(const unsigned char *haystack, std::int64_t at,
                                                    const Mask<Lanes> *masks, const Prepared *prepared) {
  constexpr auto kWidth = static_cast<std::int64_t>(sizeof(Bytes<Lanes>));
  NeedleHit hit;
  for (std::size_t i = 0; i < N; ++i) {
    const unsigned candidates = bits_of<Lanes>(masks[i]);
    // Confirmed 16 positions at a time.
    for (std::int64_t half = 0; half < kWidth; half += kBlock) {
      const unsigned part = (candidates >> half) & 0xffffU;
      const unsigned mask = part == 0 ? 0 : confirmed(haystack + at + half, prepared[i], part);
      if (mask == 0) continue;
      const std::int64_t pos = at + half + __builtin_ctz(mask);
      if (!hit || pos < hit.at) hit = {prepared[i].index, pos};
      break;
    }
  }
  return hit;
}

// Whether any needle has a candidate in the block at `block` on its first two
// checks; nothing is kept, so that many blocks can be filtered in registers.
template <class Lanes, std::size_t N>
[[gnu::always_inline]] inline void any_candidate(const unsigned char *block, const Filter *filters,
                                                 Mask<Lanes> &any) {
#pragma GCC unroll 4
  for (std::size_t i = 0; i < N; ++i) {
    const Filter &f = filters[i];
    Bytes<Lanes> first, second;
    std::memcpy(&first, block + f.first, sizeof first);
    std::memcpy(&second, block + f.second, sizeof second);
    any |= (first == f.first_byte) & (second == f.second_byte);
  }
}

// The earliest match that begins in the block at `at`, or none.
template <class Lanes, std::size_t N>
[[gnu::always_inline]] inline NeedleHit block_match(const unsigned char *haystack, std::int64_t at,
                                                    const Filter *filters, const Prepared *prepared) {
  Mask<Lanes> masks[N];
  Mask<Lanes> any = {};
  filter_block<Lanes, N>(haystack + at, filters, masks, any);
  if (!any_set<Lanes>(any)) return {};
  third_check<Lanes, N>(haystack + at, filters, masks);
  return first_match<Lanes, N>(haystack, at, masks, prepared);
}

// Blocks looked at before one test for any candidate: most groups have none.
constexpr std::int64_t kGroup = 4;

// Whole blocks from `at` up to the block starting at `stop`, for N needles;
// the earliest match, or none. A group of blocks with a candidate is looked at
// again block by block, whole.
template <class Lanes, std::size_t N>
[[gnu::always_inline]] inline NeedleHit scan_blocks(const unsigned char *haystack, std::int64_t at,
                                                    std::int64_t stop, const Prepared *prepared) {
  constexpr auto kWidth = static_cast<std::int64_t>(sizeof(Bytes<Lanes>));
  Filter filters[N];
  for (std::size_t i = 0; i < N; ++i) {
    const Needle &needle = *prepared[i].needle;
    const char *text = needle.text();
    filters[i] = {needle.first_check(),
                  needle.second_check(),
                  needle.third_check(),
                  static_cast<unsigned char>(text[needle.first_check()]),
                  static_cast<unsigned char>(text[needle.second_check()]),
                  static_cast<unsigned char>(text[needle.third_check()])};
  }
  for (; at + (kGroup - 1) * kWidth <= stop; at += kGroup * kWidth) {
    Mask<Lanes> any = {};
#pragma GCC unroll 4
    for (std::int64_t b = 0; b < kGroup; ++b)
      any_candidate<Lanes, N>(haystack + at + b * kWidth, filters, any);
    if (__builtin_expect(!any_set<Lanes>(any), 1)) continue;
    for (std::int64_t b = 0; b < kGroup; ++b) {
      if (NeedleHit hit = block_match<Lanes, N>(haystack, at + b * kWidth, filters, prepared)) return hit;
    }
  }
  for (; at <= stop; at += kWidth) {
    if (NeedleHit hit = block_match<Lanes, N>(haystack, at, filters, prepared)) return hit;
  }
  return {};
}

template <std::size_t N>
NeedleHit scan_narrow(const unsigned char *haystack, std::int64_t at, std::int64_t stop,
                      const Prepared *prepared) {
  return scan_blocks<Narrow, N>(haystack, at, stop, prepared);
}

template <std::size_t N>
__attribute__((target("avx2"))) NeedleHit scan_wide(const unsigned char *haystack, std::int64_t at,
                                                    std::int64_t stop, const Prepared *prepared) {
  return scan_blocks<Wide, N>(haystack, at, stop, prepared);
}

// The block scan for `active` needles, `width` bytes at a time.
NeedleHit scan_blocks(std::int64_t width, std::size_t active, const unsigned char *haystack, std::int64_t at,
                      std::int64_t stop, const Prepared *prepared) {
  const bool wide = width == static_cast<std::int64_t>(sizeof(Bytes<Wide>));
  switch (active) {
    case 1:
      return wide ? scan_wide<1>(haystack, at, stop, prepared) : scan_narrow<1>(haystack, at, stop, prepared);
    case 2:
      return wide ? scan_wide<2>(haystack, at, stop, prepared) : scan_narrow<2>(haystack, at, stop, prepared);
    case 3:
      return wide ? scan_wide<3>(haystack, at, stop, prepared) : scan_narrow<3>(haystack, at, stop, prepared);
    default:
      return wide ? scan_wide<kMaxNeedles>(haystack, at, stop, prepared)
                  : scan_narrow<kMaxNeedles>(haystack, at, stop, prepared);
  }
}

}  // namespace

std::int64_t block_width() noexcept {
  return __builtin_cpu_supports("avx2") ? static_cast<std::int64_t>(sizeof(Bytes<Wide>))
                                        : static_cast<std::int64_t>(sizeof(Bytes<Narrow>));
}

Needle::Needle(const char *text) noexcept : text_(text), size_(text != nullptr ? std::strlen(text) : 0) {
  if (size_ == 0) return;
  // The rarest offset not yet taken; the first taken one when all are.
  auto rarest_but = [this](std::size_t taken_a, std::size_t taken_b) {
    std::size_t best = taken_a;
    for (std::size_t k = 0; k < size_; ++k) {
      if (k == taken_a || k == taken_b) continue;
      if (best == taken_a || rarity(text_[k]) > rarity(text_[best])) best = k;
    }
    return best;
  };
  const std::size_t last = size_ - 1;
  checks_[0] = rarest_but(size_, size_);
  checks_[1] = checks_[0] != last ? last : rarest_but(checks_[0], checks_[0]);
  checks_[2] = rarest_but(checks_[0], checks_[1]);
  // The two farthest apart are compared first: neighbours are often of one
  // word ("able" in "enable", "disable"), bytes apart rarely both match.
  auto apart = [this](int a, int b) {
    return checks_[a] > checks_[b] ? checks_[a] - checks_[b] : checks_[b] - checks_[a];
  };
  if (apart(0, 2) > apart(0, 1) && apart(0, 2) >= apart(1, 2)) {
    std::swap(checks_[1], checks_[2]);
  } else if (apart(1, 2) > apart(0, 1)) {
    std::swap(checks_[0], checks_[2]);
  }
}

NeedleHit find_first(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                     const Needle *needles, std::size_t count) noexcept {
  return find_first(haystack, start, last, needles, count, block_width());
}

NeedleHit find_first(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                     const Needle *needles, std::size_t count, std::int64_t width) noexcept {
  if (width != kBlock && width != block_width()) return {};
  if (haystack == nullptr || needles == nullptr || start < 0 || last < start) return {};
  Prepared prepared[kMaxNeedles];
  std::size_t active = 0;
  std::int64_t longest = 0;
  for (std::size_t i = 0; i < count && active < kMaxNeedles; ++i) {
    if (needles[i].size() == 0) continue;
    prepare(needles[i], static_cast<int>(i), prepared[active++]);
    longest = std::max(longest, static_cast<std::int64_t>(needles[i].size()));
  }
  if (active == 0) return {};

  // Whole blocks while every needle can be compared at all of a block's
  // positions without reading past `last`; the rest one position at a time.
  const std::int64_t stop = last - (width - 1 + longest - 1);
  std::int64_t at = start;
  if (stop >= at) {
    if (NeedleHit hit = scan_blocks(width, active, haystack, at, stop, prepared)) return hit;
    at += (stop - at) / width * width + width;
  }
  for (; at <= last; ++at) {
    for (std::size_t i = 0; i < active; ++i) {
      const Needle &needle = *prepared[i].needle;
      const auto size = static_cast<std::int64_t>(needle.size());
      // Its rarest byte first: these bytes are looked at on every call, once a
      // piece of the file, and most positions fail there.
      const std::size_t rare = needle.first_check();
      if (last - at >= size - 1 &&
          haystack[at + static_cast<std::int64_t>(rare)] == static_cast<unsigned char>(needle.text()[rare]) &&
          std::memcmp(haystack + at, needle.text(), needle.size()) == 0)
        return {prepared[i].index, at};
    }
  }
  return {};
}

std::int64_t _find_needle(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                          const char *needle) noexcept {
  if (needle == nullptr) return -1;
  const Needle text(needle);
  return find_first(haystack, start, last, &text, 1).at;
}

}  // namespace fips
