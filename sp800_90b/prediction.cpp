// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/prediction.h"

#include <algorithm>
#include <cmath>

namespace fipsctl::sp800_90b {
namespace {

constexpr double kLocalConfidence = 0.99;

// log of the probability that N predictions of success rate p hold no run of r
// successes (the publication's expression for it, with x its root near 1).
double log_no_run(double p, double r, double n) {
  const double q = 1 - p;
  double x = 1;
  for (int i = 0; i < 1000; ++i) {
    const double next = 1 + q * std::pow(p, r) * std::pow(x, r + 1);
    if (next == x) break;
    x = next;
  }
  return std::log(1 - p * x) - std::log((r + 1 - r * x) * q) - (n + 1) * std::log(x);
}

}  // namespace

Estimate prediction_estimate(std::string name, const PredictionCounts &counts, int bits) {
  Estimate e;
  e.name = std::move(name);
  if (counts.predictions < 2) return e.applies = false, e;
  const auto n = static_cast<double>(counts.predictions);
  const double p_global = static_cast<double>(counts.correct) / n;
  const double p_global_upper = counts.correct == 0 ? 1 - std::pow(0.01, 1 / n) : upper_bound(p_global, n);
  const auto r = static_cast<double>(counts.longest_run + 1);
  // The local rate matters only where the longest run is unlikely at the global rate.
  double p_local = 0;
  const double log_confidence = std::log(kLocalConfidence);
  if (p_global_upper < 1 && log_no_run(p_global_upper, r, n) > log_confidence) {
    double low = p_global_upper;
    double high = 1;
    for (int step = 0; step < 100; ++step) {
      const double mid = (low + high) / 2;
      if (mid == low || mid == high) break;
      if (log_no_run(mid, r, n) > log_confidence) {
        low = mid;
      } else {
        high = mid;
      }
    }
    p_local = (low + high) / 2;
  }
  const double p = std::max({p_global_upper, p_local, std::exp2(-bits)});
  e.entropy = entropy_of(p);
  e.figures = {{"n", n},
               {"p_global", p_global},
               {"p_global_upper", p_global_upper},
               {"c", static_cast<double>(counts.correct)},
               {"r", r}};
  // Like the reference tool, the local rate is a figure only where it can change the result.
  if (p_local > p_global_upper) e.figures.emplace_back("p_local", p_local);
  return e;
}

}  // namespace fipsctl::sp800_90b
