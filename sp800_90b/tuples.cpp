// SPDX-License-Identifier: Apache-2.0
// 6.3.5 (t-tuple) and 6.3.6 (longest repeated substring), from one count of the
// sequence's repeated tuples.
#include <cmath>

#include "sp800_90b/estimators.h"
#include "sp800_90b/suffix_array.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr std::uint64_t kCutoff = 35;  // occurrences a tuple needs to count in the t-tuple estimate

}  // namespace

TupleEstimates tuple_estimates(const Samples &s) {
  TupleEstimates r;
  r.t_tuple.name = "t_tuple";
  r.lrs.name = "lrs";
  const std::size_t n = s.symbols.size();
  const TupleCounts counts = tuple_counts(s);
  const auto length = static_cast<double>(n);
  // t: the longest tuple whose most common value comes at least kCutoff times.
  std::size_t t = 0;
  while (t + 1 < counts.most.size() && counts.most[t + 1] >= kCutoff) ++t;
  if (t == 0 || n < 2) {
    r.t_tuple.applies = false;
  } else {
    double p_max = 0;
    for (std::size_t w = 1; w <= t; ++w) {
      const double p = static_cast<double>(counts.most[w]) / (length - static_cast<double>(w) + 1);
      p_max = std::max(p_max, std::pow(p, 1 / static_cast<double>(w)));
    }
    const double p_u = upper_bound(p_max, length);
    r.t_tuple.entropy = entropy_of(p_u);
    r.t_tuple.figures = {{"t", static_cast<double>(t)}, {"p_hat_max", p_max}, {"p_u", p_u}};
  }
  // From u = t + 1 up to the longest repeated substring v.
  const std::size_t u = t + 1;
  const std::size_t v = counts.longest_repeat;
  if (u > v || n < 2) {
    r.lrs.applies = false;
    return r;
  }
  double p_max = 0;
  for (std::size_t w = u; w <= v; ++w) {
    const double tuples = length - static_cast<double>(w) + 1;
    const double p = static_cast<double>(counts.pairs[w]) / (tuples * (tuples - 1) / 2);
    p_max = std::max(p_max, std::pow(p, 1 / static_cast<double>(w)));
  }
  const double p_u = upper_bound(p_max, length);
  r.lrs.entropy = entropy_of(p_u);
  r.lrs.figures = {
      {"u", static_cast<double>(u)}, {"v", static_cast<double>(v)}, {"p_hat", p_max}, {"p_u", p_u}};
  return r;
}

}  // namespace fipsctl::sp800_90b
