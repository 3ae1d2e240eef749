// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/binomial.h"

#include <cmath>

namespace fipsctl::sp800_90b {

std::size_t binomial_upper_cutoff(std::size_t n, double p, double alpha) {
  if (!(p < 1)) return n + 1;
  const auto trials = static_cast<double>(n);
  const double log_p = std::log(p);
  const double log_q = std::log1p(-p);
  const double log_n_factorial = std::lgamma(trials + 1);
  // P(X >= x) summed from the top, where the terms that decide it near alpha
  // keep their precision.
  double tail = 0;
  for (std::size_t x = n; x > 0; --x) {
    const auto k = static_cast<double>(x);
    tail += std::exp(log_n_factorial - std::lgamma(k + 1) - std::lgamma(trials - k + 1) + k * log_p +
                     (trials - k) * log_q);
    if (tail > alpha) return x + 1;
  }
  return 1;
}

}  // namespace fipsctl::sp800_90b
