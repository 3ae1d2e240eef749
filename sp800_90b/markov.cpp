// SPDX-License-Identifier: Apache-2.0
// 6.3.3: the likeliest 128-bit sequence under a first-order Markov model of the bits.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "sp800_90b/estimators.h"

namespace fipsctl::sp800_90b {
namespace {

// Estimates entropy per bit from the likeliest 128-bit sequence of a two-state chain fitted to the
// samples. One pass counts values and adjacent pairs, the counts become starting and transition
// probabilities, and six candidates are scored as sums of base-2 logarithms. Symbols index
// two-element arrays directly, so they must be 0 or 1.
constexpr double kLength = 128;

double log2_or_minus_infinity(double p) {
  // Minus infinity makes a candidate that needs an unseen step lose the maximum; the multipliers
  // below are positive, so no zero times infinity arises.
  return p > 0 ? std::log2(p) : -std::numeric_limits<double>::infinity();
}

}  // namespace

Estimate markov(const Samples &s) {
  Estimate e;
  e.name = "markov";
  const std::vector<std::uint8_t> &x = s.symbols;
  const std::size_t n = x.size();
  if (n < 2) return e.applies = false, e;
  std::array<double, 2> ones{};
  std::array<std::array<double, 2>, 2> pairs{};
  for (std::size_t i = 0; i < n; ++i) {
    ones[x[i]] += 1;
    if (i + 1 < n) pairs[x[i]][x[i + 1]] += 1;
  }
  const double p0 = ones[0] / static_cast<double>(n);
  const double p1 = ones[1] / static_cast<double>(n);
  auto transition = [&](int a, int b) {
    // Divides by the pairs starting with a, not by ones[a], as the last sample has no follower: 0,
    // 1, 1 holds two ones, yet p11 is 1 / 1.
    const double from = pairs[a][0] + pairs[a][1];
    return from > 0 ? pairs[a][b] / from : 0.0;
  };
  const double p00 = transition(0, 0), p01 = transition(0, 1);
  const double p10 = transition(1, 0), p11 = transition(1, 1);
  const double l0 = log2_or_minus_infinity(p0), l1 = log2_or_minus_infinity(p1);
  const double l00 = log2_or_minus_infinity(p00), l01 = log2_or_minus_infinity(p01);
  const double l10 = log2_or_minus_infinity(p10), l11 = log2_or_minus_infinity(p11);
  // The six candidates: all zeros, alternating from 0, 0 then ones, 1 then zeros,
  // alternating from 1, all ones.
  const std::array<double, 6> log_p = {l0 + (kLength - 1) * l00,
                                       l0 + kLength / 2 * l01 + (kLength / 2 - 1) * l10,
                                       l0 + l01 + (kLength - 2) * l11,
                                       l1 + l10 + (kLength - 2) * l00,
                                       l1 + kLength / 2 * l10 + (kLength / 2 - 1) * l01,
                                       l1 + (kLength - 1) * l11};
  const double log_max = *std::max_element(log_p.begin(), log_p.end());
  // For the samples 0, 1 all six scores are minus infinity, and the cap gives 1.
  e.entropy = std::min(-log_max / kLength, 1.0);
  e.figures = {{"p_0", p0},
               {"p_1", p1},
               {"p_00", p00},
               {"p_01", p01},
               {"p_10", p10},
               {"p_11", p11},
               {"p_max", std::exp2(log_max)}};
  return e;
}

}  // namespace fipsctl::sp800_90b
