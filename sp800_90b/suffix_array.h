/* SPDX-License-Identifier: Apache-2.0 */
// The suffix array and longest-common-prefix array of a sequence of symbols,
// the ground of the tuple estimators and of the longest-repeated-substring test.
#pragma once

#include <cstdint>
#include <vector>

#include "sp800_90b/samples.h"

namespace fipsctl::sp800_90b {

// Each suffix's first 64 / bits symbols packed into one word (zeros past the end),
// read from the sequence packed bit by bit: the sort's first key, costing bits / 8
// bytes a symbol rather than eight.
class LeadingKeys {
 public:
  explicit LeadingKeys(const Samples &s);
  std::uint64_t key(std::size_t i) const;  // right-aligned, width() bits
  std::size_t per_key() const { return per_key_; }
  unsigned width() const { return width_; }
  unsigned bits() const { return bits_; }

 private:
  unsigned bits_;
  std::size_t per_key_;
  unsigned width_;
  std::vector<std::uint64_t> words_;
};

// The suffixes' start positions in lexicographic order (a prefix before its extensions).
std::vector<std::uint32_t> suffix_array(const Samples &s);
// The same from keys made already; `doubled` tells whether any suffixes tied on their
// leading keys (and needed prefix doubling).
std::vector<std::uint32_t> suffix_array(const Samples &s, const LeadingKeys &keys, bool *doubled);

// lcp[j] = the length of the common prefix of suffixes sa[j - 1] and sa[j]; lcp[0] = 0.
std::vector<std::uint32_t> lcp_array(const Samples &s, const std::vector<std::uint32_t> &sa);

// For every tuple length W from 1, the occurrences of the most common W-tuple and
// the number of pairs of equal W-tuples (the sum of C(count, 2) over the W-tuples).
struct TupleCounts {
  std::vector<std::uint64_t> most;   // most[W], W from 1; most[0] unused
  std::vector<std::uint64_t> pairs;  // pairs[W]; 0 beyond the longest repeated substring
  std::size_t longest_repeat = 0;    // the largest W with pairs[W] > 0
};
TupleCounts tuple_counts(const Samples &s);

}  // namespace fipsctl::sp800_90b
