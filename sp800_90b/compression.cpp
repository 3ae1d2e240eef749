// SPDX-License-Identifier: Apache-2.0
// 6.3.4: Maurer's universal statistic over 6-bit blocks, and the most likely
// block's probability whose expected statistic matches its lower bound.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sp800_90b/estimators.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr int kBlockBits = 6;
constexpr std::size_t kDictionary = 1000;  // d: blocks that only fill the dictionary
constexpr double kSigmaFactor = 0.5907;    // c for 6-bit blocks

// G(z) of the publication, its double sum turned into single sums over the distance:
// a distance u below t is counted once for each test block t > max(u, d).
double g(double z, std::size_t v) {
  const double d = kDictionary;
  const double q = 1 - z;
  double near = 0;  // sum over u < v of log2(u) (1-z)^(u-1) (v - max(u, d))
  double last = 0;  // sum over t = d+1..v of log2(t) (1-z)^(t-1)
  double power = 1;
  for (std::size_t u = 1; u <= v && power > 1e-300; ++u, power *= q) {
    const double log_u = std::log2(static_cast<double>(u));
    if (u < v) near += log_u * power * (static_cast<double>(v) - std::max(static_cast<double>(u), d));
    if (u > kDictionary) last += log_u * power;
  }
  return (z * z * near + z * last) / (static_cast<double>(v) - d);
}

double expected_statistic(double p, std::size_t v) {
  constexpr double others = (1 << kBlockBits) - 1;
  const double q = (1 - p) / others;
  return g(p, v) + others * g(q, v);
}

}  // namespace

Estimate compression(const Samples &s) {
  Estimate e;
  e.name = "compression";
  const std::vector<std::uint8_t> &x = s.symbols;
  const std::size_t v = x.size() / kBlockBits;
  if (v <= kDictionary + 1) return e.applies = false, e;
  std::vector<std::size_t> last_seen(1 << kBlockBits, 0);
  double sum = 0;
  double sum_squares = 0;
  for (std::size_t i = 1; i <= v; ++i) {
    unsigned block = 0;
    for (int b = 0; b < kBlockBits; ++b) block = block << 1 | x[(i - 1) * kBlockBits + b];
    if (i > kDictionary) {
      const std::size_t distance = last_seen[block] != 0 ? i - last_seen[block] : i;
      const double log_d = std::log2(static_cast<double>(distance));
      sum += log_d;
      sum_squares += log_d * log_d;
    }
    last_seen[block] = i;
  }
  const auto tests = static_cast<double>(v - kDictionary);
  const double mean = sum / tests;
  const double sigma = kSigmaFactor * std::sqrt(sum_squares / (tests - 1) - mean * mean);
  const double bound = mean - kZ * sigma / std::sqrt(tests);

  double low = std::exp2(-kBlockBits);
  double high = 1;
  double p = low;  // a bound above the uniform blocks' statistic: full entropy
  if (bound < expected_statistic(low, v)) {
    for (int step = 0; step < 64 && low < high; ++step) {
      const double mid = (low + high) / 2;
      if (mid == low || mid == high) break;
      // The expected statistic falls as the likeliest block grows likelier.
      if (expected_statistic(mid, v) > bound) {
        low = mid;
      } else {
        high = mid;
      }
    }
    p = (low + high) / 2;
  }
  e.entropy = std::min(1.0, -std::log2(p) / kBlockBits);
  e.figures = {{"x_bar", mean}, {"sigma_hat", sigma}, {"x_bar_prime", bound}, {"p", p}};
  return e;
}

}  // namespace fipsctl::sp800_90b
