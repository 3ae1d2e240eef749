// SPDX-License-Identifier: Apache-2.0
// 6.3.2: the mean distance to the first repeated value. In a binary sequence a
// repeat comes after 2 or 3 bits, and the mean is 2 + 2p(1 - p) for a most
// likely bit of probability p, which gives p in closed form.
#include <cmath>

#include "sp800_90b/estimators.h"

namespace fipsctl::sp800_90b {

Estimate collision(const Samples &s) {
  Estimate e;
  e.name = "collision";
  const std::vector<std::uint8_t> &x = s.symbols;
  double sum = 0;
  double sum_squares = 0;
  std::size_t v = 0;
  for (std::size_t i = 0; i + 1 < x.size();) {
    double t = 0;
    if (x[i] == x[i + 1]) {
      t = 2;
    } else if (i + 2 < x.size()) {
      t = 3;
    } else {
      break;
    }
    sum += t;
    sum_squares += t * t;
    ++v;
    i += static_cast<std::size_t>(t);
  }
  if (v < 2) return e.applies = false, e;
  const auto count = static_cast<double>(v);
  const double mean = sum / count;
  const double sigma = std::sqrt((sum_squares - count * mean * mean) / (count - 1));
  const double bound = mean - kZ * sigma / std::sqrt(count);
  double p = 0.5;  // no solution above 2.5: the sequence looks uniform
  if (bound < 2) {
    p = 1;
  } else if (bound < 2.5) {
    p = 0.5 + std::sqrt(0.25 - (bound - 2) / 2);
  }
  e.entropy = entropy_of(p);
  e.figures = {{"v", count},         {"sum_t", sum},         {"x_bar", mean},
               {"sigma_hat", sigma}, {"x_bar_prime", bound}, {"p", p}};
  return e;
}

}  // namespace fipsctl::sp800_90b
