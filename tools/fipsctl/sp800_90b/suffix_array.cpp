// Sorted first by the symbols that fit in 64 bits (a radix sort), then, for the
// few groups still tied, by prefix doubling within the group only: random data
// needs no doubling at all, a stuck source needs log2(n) rounds.
#include "tools/fipsctl/sp800_90b/suffix_array.h"

#include <algorithm>
#include <array>
#include <utility>

namespace fipsctl::sp800_90b {
namespace {

constexpr int kDigitBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;

// Each suffix's first symbols packed into 64 bits, the first most significant,
// zeros past the end.
std::vector<std::uint64_t> leading_keys(const Samples &s, std::size_t per_key) {
  const std::vector<std::uint8_t> &x = s.symbols;
  const std::size_t n = x.size();
  const auto bits = static_cast<unsigned>(s.bits);
  const unsigned width = bits * static_cast<unsigned>(per_key);
  const std::uint64_t mask = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
  std::vector<std::uint64_t> keys(n);
  std::uint64_t key = 0;
  for (std::size_t m = 0; m < per_key; ++m) key = key << bits | (m < n ? x[m] : 0);
  for (std::size_t i = 0; i < n; ++i) {
    keys[i] = key & mask;
    const std::size_t next = i + per_key;
    key = key << bits | (next < n ? x[next] : 0);
  }
  return keys;
}

void radix_sort(std::vector<std::uint32_t> &order, std::vector<std::uint32_t> &scratch,
                const std::vector<std::uint64_t> &keys) {
  std::vector<std::size_t> counts(kBuckets);
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (std::uint32_t i : order) ++counts[(keys[i] >> shift) & (kBuckets - 1)];
    if (*std::max_element(counts.begin(), counts.end()) == order.size()) continue;  // one digit for all
    std::size_t at = 0;
    for (std::size_t &c : counts) at += std::exchange(c, at);
    for (std::uint32_t i : order) scratch[counts[(keys[i] >> shift) & (kBuckets - 1)]++] = i;
    order.swap(scratch);
  }
}

}  // namespace

std::vector<std::uint32_t> suffix_array(const Samples &s) {
  const std::size_t n = s.symbols.size();
  std::vector<std::uint32_t> sa(n);
  std::vector<std::uint32_t> scratch(n);
  for (std::size_t i = 0; i < n; ++i) sa[i] = static_cast<std::uint32_t>(i);
  const std::size_t per_key = 64 / static_cast<std::size_t>(s.bits);
  std::vector<std::uint32_t> rank(n);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tied;  // [begin, end) of sa
  {
    const std::vector<std::uint64_t> keys = leading_keys(s, per_key);
    radix_sort(sa, scratch, keys);
    for (std::size_t j = 0, head = 0; j < n; ++j) {
      if (j > 0 && keys[sa[j]] != keys[sa[j - 1]]) {
        if (j - head > 1) tied.emplace_back(head, j);
        head = j;
      }
      rank[sa[j]] = static_cast<std::uint32_t>(head);
      if (j + 1 == n && n - head > 1) tied.emplace_back(head, n);
    }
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
    const std::vector<std::uint32_t> sa = suffix_array(s);
    lcp = lcp_array(s, sa);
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
