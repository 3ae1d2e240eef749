// SPDX-License-Identifier: Apache-2.0
// Suffix sorting by induced sorting (Nong, Zhang and Chan, 2009): the suffixes
// that start a valley (LMS) are sorted first, by recursion on their names when
// two share a substring, and induce the order of all the others in two passes.
#include <algorithm>
#include <vector>

#include "sp800_90b/bzip2_length.h"

namespace fipsctl::sp800_90b {
namespace {

using Index = std::int32_t;

// The start (or end) of each symbol's bucket, from the symbols' counts.
void buckets(const std::vector<Index> &counts, std::vector<Index> &bucket, bool ends) {
  bucket.resize(counts.size());
  Index sum = 0;
  for (std::size_t c = 0; c < counts.size(); ++c) {
    sum += counts[c];
    bucket[c] = ends ? sum : sum - counts[c];
  }
}

// s[0, n) ends with its sentinel, s[n - 1] = 0, which occurs nowhere else.
template <typename T>
void sort_suffixes(const T *s, Index *sa, Index n, Index alphabet) {
  std::vector<std::uint8_t> small(static_cast<std::size_t>(n));  // S-type: smaller than the suffix after it
  auto is_small = [&small](Index i) { return small[static_cast<std::size_t>(i)] != 0; };
  small[static_cast<std::size_t>(n) - 1] = 1;
  for (Index i = n - 2; i >= 0; --i)
    small[static_cast<std::size_t>(i)] = s[i] < s[i + 1] || (s[i] == s[i + 1] && is_small(i + 1)) ? 1 : 0;
  auto valley = [&](Index i) { return i > 0 && is_small(i) && !is_small(i - 1); };
  std::vector<Index> counts(static_cast<std::size_t>(alphabet), 0);
  for (Index i = 0; i < n; ++i) ++counts[static_cast<std::size_t>(s[i])];
  std::vector<Index> bucket;
  auto induce = [&] {
    buckets(counts, bucket, false);
    for (Index i = 0; i < n; ++i) {
      const Index j = sa[i] - 1;
      if (sa[i] > 0 && !small[static_cast<std::size_t>(j)]) sa[bucket[static_cast<std::size_t>(s[j])]++] = j;
    }
    buckets(counts, bucket, true);
    for (Index i = n - 1; i >= 0; --i) {
      const Index j = sa[i] - 1;
      if (sa[i] > 0 && small[static_cast<std::size_t>(j)]) sa[--bucket[static_cast<std::size_t>(s[j])]] = j;
    }
  };

  // The valleys at the ends of their buckets, in any order, sorted by their substrings.
  buckets(counts, bucket, true);
  std::fill(sa, sa + n, -1);
  for (Index i = 1; i < n; ++i)
    if (valley(i)) sa[--bucket[static_cast<std::size_t>(s[i])]] = i;
  induce();

  // Name each valley's substring (up to the next valley) by its rank.
  Index valleys = 0;
  for (Index i = 0; i < n; ++i)
    if (valley(sa[i])) sa[valleys++] = sa[i];
  std::fill(sa + valleys, sa + n, -1);
  Index names = 0;
  Index previous = -1;
  for (Index k = 0; k < valleys; ++k) {
    const Index at = sa[k];
    bool differs = previous < 0;
    for (Index d = 0; !differs; ++d) {
      if (s[at + d] != s[previous + d] || is_small(at + d) != is_small(previous + d)) {
        differs = true;
      } else if (d > 0 && (valley(at + d) || valley(previous + d))) {
        break;
      }
    }
    if (differs) {
      ++names;
      previous = at;
    }
    sa[valleys + at / 2] = names - 1;
  }
  for (Index i = n - 1, j = n - 1; i >= valleys; --i)
    if (sa[i] >= 0) sa[j--] = sa[i];

  // The valleys' suffixes in order: directly when every name is distinct.
  Index *reduced = sa + n - valleys;
  if (names < valleys) {
    sort_suffixes(reduced, sa, valleys, names);
  } else {
    for (Index k = 0; k < valleys; ++k) sa[reduced[k]] = k;
  }

  // Put them in place and induce the rest.
  for (Index i = 1, j = 0; i < n; ++i)
    if (valley(i)) reduced[j++] = i;
  for (Index k = 0; k < valleys; ++k) sa[k] = reduced[sa[k]];
  std::fill(sa + valleys, sa + n, -1);
  buckets(counts, bucket, true);
  for (Index k = valleys - 1; k >= 0; --k) {
    const Index j = sa[k];
    sa[k] = -1;
    sa[--bucket[static_cast<std::size_t>(s[j])]] = j;
  }
  induce();
}

}  // namespace

void induced_suffix_array(const std::uint8_t *s, std::size_t n, std::vector<std::int32_t> &sa) {
  // The symbols shifted up by one, so that 0 is the sentinel's alone.
  std::vector<std::uint16_t> shifted(n + 1);
  for (std::size_t i = 0; i < n; ++i) shifted[i] = static_cast<std::uint16_t>(s[i] + 1);
  shifted[n] = 0;
  std::vector<Index> all(n + 1);
  sort_suffixes(shifted.data(), all.data(), static_cast<Index>(n + 1), 257);
  sa.assign(all.begin() + 1, all.end());  // the sentinel's suffix comes first
}

}  // namespace fipsctl::sp800_90b
