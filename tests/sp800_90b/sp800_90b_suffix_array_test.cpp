// SPDX-License-Identifier: Apache-2.0
// The suffix array, its LCP array and the tuple counts drawn from them against
// plain sorting and counting, on sequences that need the prefix doubling (long
// repeats, a stuck source, ties at the end) and on ones that do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "sp800_90b/suffix_array.h"

namespace fipsctl::sp800_90b {
namespace {

Samples make(int bits, Symbols symbols) {
  Samples s;
  s.bits = bits;
  s.symbols = std::move(symbols);
  return s;
}

// Sorts the start positions by comparing whole suffixes, where a suffix that is a prefix of
// another comes first. For 1, 0, 0 the suffixes are 100, 00 and 0, which gives 2, 1, 0.
std::vector<std::uint32_t> naive_suffix_array(const Symbols &x) {
  std::vector<std::uint32_t> sa(x.size());
  std::iota(sa.begin(), sa.end(), 0);
  std::sort(sa.begin(), sa.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::lexicographical_compare(x.begin() + a, x.end(), x.begin() + b, x.end());
  });
  return sa;
}

struct Case {
  const char *name;
  Samples samples;
};

// The generator is local and has a fixed seed, so each test that calls this gets the same
// sequences. Adding or reordering a draw changes the random data of the cases drawn after it.
std::vector<Case> cases() {
  std::mt19937 rng(5);
  auto random = [&](int bits, std::size_t n) {
    Symbols x(n);
    for (auto &v : x) v = static_cast<std::uint8_t>(rng() & ((1u << bits) - 1));
    return make(bits, x);
  };
  Symbols periodic(700);
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<std::uint8_t>(i % 3 == 0);
  Symbols tail_zeros = random(1, 300).symbols;
  tail_zeros.insert(tail_zeros.end(), 100, 0);  // suffixes that end in zeros tie with the padding
  Symbols repeated = random(4, 200).symbols;
  const Symbols copy = repeated;
  // The copy is needed because a vector must not be given iterators into itself as the range to
  // insert.
  repeated.insert(repeated.end(), copy.begin(), copy.end());  // a repeat far longer than one key
  return {{"random bits", random(1, 2000)},     {"random 4-bit", random(4, 2000)},
          {"random 8-bit", random(8, 2000)},    {"random 3-bit", random(3, 1000)},
          {"stuck", make(8, Symbols(500, 7))},  {"stuck bits", make(1, Symbols(500, 0))},
          {"periodic", make(1, periodic)},      {"zeros at the end", make(1, tail_zeros)},
          {"a long repeat", make(4, repeated)}, {"one sample", make(8, Symbols{9})}};
}

TEST(SuffixArray, SortsAsPlainComparisonDoes) {
  for (const Case &c : cases()) {
    const Symbols &x = c.samples.symbols;
    const std::vector<std::uint32_t> sa = suffix_array(c.samples);
    // An ASSERT, since the LCP check below reads neighbours from this order. That check starts at
    // 1 because the first suffix has no predecessor.
    ASSERT_EQ(sa, naive_suffix_array(x)) << c.name;
    const std::vector<std::uint32_t> lcp = lcp_array(c.samples, sa);
    for (std::size_t j = 1; j < sa.size(); ++j) {
      std::size_t common = 0;
      while (sa[j - 1] + common < x.size() && sa[j] + common < x.size() &&
             x[sa[j - 1] + common] == x[sa[j] + common])
        ++common;
      ASSERT_EQ(lcp[j], common) << c.name << " at " << j;
    }
  }
}

TEST(SuffixArray, TupleCountsAreTheTuplesCounted) {
  for (const Case &c : cases()) {
    const Symbols &x = c.samples.symbols;
    const TupleCounts t = tuple_counts(c.samples);
    std::size_t longest = 0;
    // The cap of 60 bounds the work of counting every window of every length by brute force.
    for (std::size_t w = 1; w <= std::min<std::size_t>(x.size(), 60); ++w) {
      std::map<Symbols, std::uint64_t> counts;
      for (std::size_t i = 0; i + w <= x.size(); ++i) ++counts[Symbols(x.data() + i, x.data() + i + w)];
      std::uint64_t most = 0, pairs = 0;
      // A tuple seen n times forms n(n - 1)/2 pairs of equal positions: 4 occurrences give 6
      // pairs, a single one gives none.
      for (const auto &[tuple, n] : counts) most = std::max(most, n), pairs += n * (n - 1) / 2;
      // If a tuple repeats, so do its prefixes, so the last length with a pair is the longest
      // repeat among the lengths tried.
      if (pairs > 0) longest = w;
      if (w < t.most.size()) {
        ASSERT_EQ(t.most[w], most) << c.name << " W=" << w;
        ASSERT_EQ(t.pairs[w], pairs) << c.name << " W=" << w;
      } else {
        ASSERT_EQ(pairs, 0u) << c.name << " W=" << w << " beyond the longest repeat";
      }
    }
    // Only when the cap did not cut the loop short is the counted longest repeat the true one.
    if (x.size() <= 60) {
      EXPECT_EQ(t.longest_repeat, longest) << c.name;
    }
    // Of the cases, only the two stuck ones have 500 samples. Their suffixes from 0 and from 1
    // agree over 499 samples, far past the cap.
    if (x.size() == 500 && x[0] == x[499]) {
      EXPECT_EQ(t.longest_repeat, 499u) << c.name << ": a stuck source repeats all but one sample";
    }
  }
}

}  // namespace
}  // namespace fipsctl::sp800_90b
