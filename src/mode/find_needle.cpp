#include "mode/find_needle.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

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

// A needle with its bytes spread over vectors, for comparing 16 positions at once.
struct Prepared {
  const Needle *needle;
  int index;  // in the caller's list
  std::size_t spread;
  __m128i first;
  __m128i second;
  __m128i third;
  __m128i bytes[kSpread];
};

void prepare(const Needle &needle, int index, Prepared &p) {
  const char *text = needle.text();
  p.needle = &needle;
  p.index = index;
  p.spread = std::min(needle.size(), kSpread);
  p.first = _mm_set1_epi8(text[needle.first_check()]);
  p.second = _mm_set1_epi8(text[needle.second_check()]);
  p.third = _mm_set1_epi8(text[needle.third_check()]);
  for (std::size_t k = 0; k < p.spread; ++k) p.bytes[k] = _mm_set1_epi8(text[k]);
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
  if (__builtin_popcount(mask) <= kFewCandidates || needle.size() > p.spread) {
    for (unsigned rest = mask; rest != 0; rest &= rest - 1) {
      const int bit = __builtin_ctz(rest);
      if (std::memcmp(block + bit, needle.text(), needle.size()) != 0) mask &= ~(1U << bit);
    }
    return mask;
  }
  for (std::size_t k = 0; k < p.spread; ++k) mask &= equal_at(block + k, p.bytes[k]);
  return mask;
}

// What the scan of a block needs most, kept apart so that it stays in registers.
struct Filter {
  std::size_t first;
  std::size_t second;
  std::size_t third;
  __m128i first_bytes;
  __m128i second_bytes;
  __m128i third_bytes;
};

// Whole blocks from `at` up to the block starting at `stop`, for N needles;
// the earliest match, or none.
template <std::size_t N>
NeedleHit scan_blocks(const unsigned char *haystack, std::int64_t at, std::int64_t stop,
                      const Prepared *prepared) {
  Filter filters[N];
  for (std::size_t i = 0; i < N; ++i) {
    const Needle &needle = *prepared[i].needle;
    filters[i] = {needle.first_check(), needle.second_check(), needle.third_check(),
                  prepared[i].first,    prepared[i].second,    prepared[i].third};
  }
  for (; at <= stop; at += kBlock) {
    const unsigned char *block = haystack + at;
    __m128i masks[N];
    __m128i any = _mm_setzero_si128();
    // Unrolled, so that every needle's bytes and offsets stay in registers.
#pragma GCC unroll 4
    for (std::size_t i = 0; i < N; ++i) {
      masks[i] = _mm_and_si128(_mm_and_si128(equal(block + filters[i].first, filters[i].first_bytes),
                                             equal(block + filters[i].second, filters[i].second_bytes)),
                               equal(block + filters[i].third, filters[i].third_bytes));
      any = _mm_or_si128(any, masks[i]);
    }
    if (__builtin_expect(_mm_movemask_epi8(any) == 0, 1)) continue;
    NeedleHit hit;
    for (std::size_t i = 0; i < N; ++i) {
      const auto candidates = static_cast<unsigned>(_mm_movemask_epi8(masks[i]));
      const unsigned mask = candidates == 0 ? 0 : confirmed(block, prepared[i], candidates);
      if (mask == 0) continue;
      const std::int64_t pos = at + __builtin_ctz(mask);
      if (!hit || pos < hit.at) hit = {prepared[i].index, pos};
    }
    if (hit) return hit;
  }
  return {};
}

}  // namespace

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
}

NeedleHit find_first(const unsigned char *haystack, std::int64_t start, std::int64_t last,
                     const Needle *needles, std::size_t count) noexcept {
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

  // Whole blocks while every needle can be compared at all 16 positions
  // without reading past `last`; the rest one position at a time.
  const std::int64_t stop = last - (kBlock - 1 + longest - 1);
  std::int64_t at = start;
  if (stop >= at) {
    NeedleHit hit;
    switch (active) {
      case 1:
        hit = scan_blocks<1>(haystack, at, stop, prepared);
        break;
      case 2:
        hit = scan_blocks<2>(haystack, at, stop, prepared);
        break;
      case 3:
        hit = scan_blocks<3>(haystack, at, stop, prepared);
        break;
      default:
        hit = scan_blocks<kMaxNeedles>(haystack, at, stop, prepared);
        break;
    }
    if (hit) return hit;
    at += (stop - at) / kBlock * kBlock + kBlock;
  }
  for (; at <= last; ++at) {
    for (std::size_t i = 0; i < active; ++i) {
      const Needle &needle = *prepared[i].needle;
      const auto size = static_cast<std::int64_t>(needle.size());
      if (last - at >= size - 1 && std::memcmp(haystack + at, needle.text(), needle.size()) == 0)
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
