// The suffix array and longest-common-prefix array of a sequence of symbols,
// the ground of the tuple estimators and of the longest-repeated-substring test.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/fipsctl/sp800_90b/samples.h"

namespace fipsctl::sp800_90b {

// The suffixes' start positions in lexicographic order (a prefix before its extensions).
std::vector<std::uint32_t> suffix_array(const Samples &s);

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
