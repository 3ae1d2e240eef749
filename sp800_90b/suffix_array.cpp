// SPDX-License-Identifier: Apache-2.0
// Sorted first by the symbols that fit in 64 bits (a radix sort), then, for the
// few groups still tied, by prefix doubling within the group only: random data
// needs no doubling at all, a stuck source needs log2(n) rounds.
#include "sp800_90b/suffix_array.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace fipsctl::sp800_90b {
namespace {

constexpr int kDigitBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;

}  // namespace

LeadingKeys::LeadingKeys(const Samples &s)
    : bits_(static_cast<unsigned>(s.bits)),
      per_key_(64 / bits_),
      width_(bits_ * per_key_),
      words_((s.symbols.size() * bits_ + 63) / 64 + 2, 0) {
  std::size_t at = 0;
  for (std::uint8_t v : s.symbols) {
    for (unsigned b = bits_; b-- > 0; ++at)
      if (((v >> b) & 1) != 0) words_[at / 64] |= std::uint64_t{1} << (63 - at % 64);
  }
}

std::uint64_t LeadingKeys::key(std::size_t i) const {
  const std::size_t offset = i * bits_;
  const std::size_t word = offset / 64;
  const unsigned shift = offset % 64;
  const std::uint64_t window =
      shift == 0 ? words_[word] : (words_[word] << shift) | (words_[word + 1] >> (64 - shift));
  return window >> (64 - width_);
}

namespace {

void radix_sort(std::vector<std::uint32_t> &order, std::vector<std::uint32_t> &scratch,
                const LeadingKeys &keys) {
  std::vector<std::size_t> counts(kBuckets);
  for (unsigned shift = 0; shift < 64; shift += kDigitBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (std::uint32_t i : order) ++counts[(keys.key(i) >> shift) & (kBuckets - 1)];
    if (*std::max_element(counts.begin(), counts.end()) == order.size()) continue;  // one digit for all
    std::size_t at = 0;
    for (std::size_t &c : counts) at += std::exchange(c, at);
    for (std::uint32_t i : order) scratch[counts[(keys.key(i) >> shift) & (kBuckets - 1)]++] = i;
    order.swap(scratch);
  }
}

}  // namespace

std::vector<std::uint32_t> suffix_array(const Samples &s, const LeadingKeys &keys, bool *doubled) {
  const std::size_t n = s.symbols.size();
  std::vector<std::uint32_t> sa(n);
  std::vector<std::uint32_t> scratch(n);
  for (std::size_t i = 0; i < n; ++i) sa[i] = static_cast<std::uint32_t>(i);
  const std::size_t per_key = keys.per_key();
  radix_sort(sa, scratch, keys);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tied;  // [begin, end) of sa
  for (std::size_t j = 1, head = 0; j <= n; ++j) {
    if (j == n || keys.key(sa[j]) != keys.key(sa[j - 1])) {
      if (j - head > 1) tied.emplace_back(head, j);
      head = j;
    }
  }
  if (doubled != nullptr) *doubled = !tied.empty();
  if (tied.empty()) return sa;
  std::vector<std::uint32_t> rank(n);
  for (std::size_t j = 0, head = 0; j < n; ++j) {
    if (j > 0 && keys.key(sa[j]) != keys.key(sa[j - 1])) head = j;
    rank[sa[j]] = static_cast<std::uint32_t>(head);
  }
  // rank[i] is the position in sa of the first suffix sharing suffix i's first h symbols.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> still;
  for (std::size_t h = per_key; !tied.empty(); h *= 2) {
    // A suffix that ends within h symbols goes first, the shorter first.
    auto second = [&](std::uint32_t i) {
      return i + h < n ? static_cast<std::int64_t>(rank[i + h]) : -static_cast<std::int64_t>(i) - 1;
    };
    for (auto [begin, end] : tied) {
      std::sort(sa.begin() + begin, sa.begin() + end,
                [&](std::uint32_t a, std::uint32_t b) { return second(a) < second(b); });
      for (std::uint32_t j = begin; j < end; ++j)
        scratch[j] = j > begin && second(sa[j]) == second(sa[j - 1]) ? scratch[j - 1] : j;
    }
    still.clear();
    for (auto [begin, end] : tied) {
      for (std::uint32_t j = begin; j < end; ++j) {
        rank[sa[j]] = scratch[j];
        if (j + 1 < end && scratch[j + 1] == scratch[j] && (j == begin || scratch[j - 1] != scratch[j])) {
          std::uint32_t last = j + 1;
          while (last < end && scratch[last] == scratch[j]) ++last;
          still.emplace_back(j, last);
        }
      }
    }
    tied.swap(still);
  }
  return sa;
}

std::vector<std::uint32_t> suffix_array(const Samples &s) { return suffix_array(s, LeadingKeys(s), nullptr); }

std::vector<std::uint32_t> lcp_array(const Samples &s, const std::vector<std::uint32_t> &sa) {
  const std::vector<std::uint8_t> &x = s.symbols;
  const std::size_t n = x.size();
  std::vector<std::uint32_t> rank(n);
  for (std::size_t j = 0; j < n; ++j) rank[sa[j]] = static_cast<std::uint32_t>(j);
  std::vector<std::uint32_t> lcp(n, 0);
  std::size_t common = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (rank[i] == 0) {
      common = 0;
      continue;
    }
    const std::size_t j = sa[rank[i] - 1];
    while (i + common < n && j + common < n && x[i + common] == x[j + common]) ++common;
    lcp[rank[i]] = static_cast<std::uint32_t>(common);
    if (common > 0) --common;
  }
  return lcp;
}

TupleCounts tuple_counts(const Samples &s) {
  const std::size_t n = s.symbols.size();
  TupleCounts t;
  if (n == 0) return t;
  std::vector<std::uint32_t> lcp;
  {
    const LeadingKeys keys(s);
    bool doubled = false;
    std::vector<std::uint32_t> sa = suffix_array(s, keys, &doubled);
    if (doubled) {
      lcp = lcp_array(s, sa);
    } else {
      // Every suffix differs from its neighbour within its leading key: the first
      // differing bit gives the common prefix, with no pass over the symbols.
      lcp.swap(sa);  // lcp[j] overwrites sa[j] after sa[j] and sa[j - 1] are read
      std::uint32_t previous = lcp.empty() ? 0 : lcp[0];
      const unsigned unused = 64 - keys.width();
      for (std::size_t j = 1; j < n; ++j) {
        const std::uint32_t here = lcp[j];
        const std::uint64_t differ = keys.key(previous) ^ keys.key(here);
        const std::size_t common = (static_cast<unsigned>(std::countl_zero(differ)) - unused) / keys.bits();
        lcp[j] = static_cast<std::uint32_t>(std::min({common, n - previous, n - here}));
        previous = here;
      }
      if (n > 0) lcp[0] = 0;
    }
  }
  const std::uint32_t deepest = *std::max_element(lcp.begin(), lcp.end());
  t.longest_repeat = deepest;
  // Each lcp-interval (suffixes sharing a prefix of length l, their parent sharing p < l)
  // is a group of `size` equal W-tuples for every W in (p, l].
  std::vector<std::uint64_t> most_at(deepest + 2, 0);    // largest group whose l is W
  std::vector<std::int64_t> pair_delta(deepest + 2, 0);  // pairs[W] as differences
  auto interval = [&](std::uint32_t l, std::uint32_t parent, std::uint64_t size) {
    most_at[l] = std::max(most_at[l], size);
    const auto pairs = static_cast<std::int64_t>(size * (size - 1) / 2);
    pair_delta[parent + 1] += pairs;
    pair_delta[l + 1] -= pairs;
  };
  std::vector<std::pair<std::uint32_t, std::size_t>> stack;  // (l, first position in sa)
  stack.emplace_back(0, 0);
  for (std::size_t j = 1; j <= n; ++j) {
    const std::uint32_t here = j < n ? lcp[j] : 0;
    std::size_t begin = j - 1;
    while (here < stack.back().first) {
      const auto [l, first] = stack.back();
      stack.pop_back();
      begin = first;
      const std::uint32_t below = stack.empty() ? 0 : stack.back().first;
      interval(l, std::max(here, below), j - first);
    }
    if (stack.empty() || here > stack.back().first) stack.emplace_back(here, begin);
  }
  t.most.assign(deepest + 2, 1);
  t.pairs.assign(deepest + 2, 0);
  std::uint64_t running_most = 1;
  for (std::size_t w = deepest + 1; w >= 1; --w) {
    running_most = std::max(running_most, most_at[w]);
    t.most[w] = running_most;
  }
  std::int64_t running_pairs = 0;
  for (std::size_t w = 1; w <= deepest + 1; ++w) {
    running_pairs += pair_delta[w];
    t.pairs[w] = static_cast<std::uint64_t>(running_pairs);
  }
  return t;
}

}  // namespace fipsctl::sp800_90b
