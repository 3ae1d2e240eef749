// SPDX-License-Identifier: Apache-2.0
// 6.3.1: the most common value's proportion, bounded above at 99%.
#include <algorithm>
#include <array>

#include "sp800_90b/estimators.h"

namespace fipsctl::sp800_90b {

// Turns the share of the most frequent byte value into an entropy estimate, passing it through
// upper_bound first. Fewer than two samples give an estimate marked as not applying. For 7, 7, 3,
// 7 the mode is 3 and p_hat 0.75.
Estimate most_common_value(const Samples &s) {
  Estimate e;
  e.name = "mcv";
  const std::size_t n = s.symbols.size();
  if (n < 2) return e.applies = false, e;
  std::array<std::size_t, 256> counts{};
  for (std::uint8_t v : s.symbols) ++counts[v];
  const std::size_t mode = *std::max_element(counts.begin(), counts.end());
  const double p_hat = static_cast<double>(mode) / static_cast<double>(n);
  const double p_u = upper_bound(p_hat, static_cast<double>(n));
  e.entropy = entropy_of(p_u);
  e.figures = {{"mode", static_cast<double>(mode)}, {"p_hat", p_hat}, {"p_u", p_u}};
  return e;
}

}  // namespace fipsctl::sp800_90b
