// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/chi_square.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "sp800_90b/suffix_array.h"

namespace fipsctl::sp800_90b {
namespace {

// Judges whether samples look independent and identically distributed by turning a statistic into
// a tail probability and comparing it with kIidSignificance. Value proportions over the whole
// sequence supply the expected figures for all three tests. The two chi-square tests compare
// observed with expected counts, and their scores go through verdict, which gets the p-value from
// gamma_q. Non-binary independence and goodness of fit first merge sparse cells with bins_of,
// while the repeat test works out its probability directly. Nothing is kept between calls.
constexpr double kLeastExpected = 5;  // each bin's expected count at least
constexpr std::size_t kSubsets = 10;
constexpr int kLongestTuple = 11;

// The regularized upper incomplete gamma Q(a, x): the series for x < a + 1, the
// continued fraction (modified Lentz) beyond.
double gamma_q(double a, double x) {
  if (x <= 0) return 1;
  // Working in logarithms keeps large arguments finite: 2046 degrees give a = 1023, whose gamma
  // function overflows a double.
  const double log_prefix = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1) {
    double term = 1 / a, sum = term;
    for (int n = 1; n < 100000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
    }
    // The series sums the lower tail, so the upper one is its complement; rounding could take that
    // just below 0, hence the clamp.
    return std::max(0.0, 1 - sum * std::exp(log_prefix));
  }
  constexpr double tiny = 1e-300;
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    // A denominator that vanishes is replaced by a tiny value so that the recurrence can go on
    // without dividing by zero.
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return std::exp(log_prefix) * h;
}

ChiSquare verdict(double score, double degrees) {
  ChiSquare c;
  c.score = score;
  c.degrees = degrees;
  c.p_value = chi_square_upper_tail(score, degrees);
  c.pass = c.p_value >= kIidSignificance;
  return c;
}

// Cells grouped, the least expected first, into bins of at least kLeastExpected
// expected; a short last bin joins the one before. Returns each cell's bin.
std::vector<std::size_t> bins_of(const std::vector<double> &expected, std::size_t &bins) {
  // Cells are visited through this sorted index, so the result stays in the caller's cell order.
  // Four cells expecting 2 each: the first three reach 6 and close bin 0, and the fourth, left
  // with 2, joins it, giving one bin of 8.
  std::vector<std::size_t> order(expected.size());
  std::iota(order.begin(), order.end(), 0);
  // Stability keeps equal expectations in cell order, so the same input always gives the same
  // grouping and score.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return expected[a] < expected[b]; });
  std::vector<std::size_t> bin(expected.size(), 0);
  bins = 0;
  double filling = 0;
  std::size_t last_closed_at = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    bin[order[k]] = bins;
    filling += expected[order[k]];
    if (filling >= kLeastExpected) {
      ++bins;
      filling = 0;
      last_closed_at = k + 1;
    }
  }
  if (last_closed_at < order.size()) {  // an open bin short of kLeastExpected
    // All cells together fall short, so they share one bin; their entries are already 0.
    if (bins == 0) {
      bins = 1;
    } else {
      for (std::size_t k = last_closed_at; k < order.size(); ++k) bin[order[k]] = bins - 1;
    }
  }
  return bin;
}

std::vector<double> proportions(const Samples &s) {
  std::vector<double> p(static_cast<std::size_t>(s.alphabet()), 0);
  for (std::uint8_t v : s.symbols) p[v] += 1;
  for (double &v : p) v /= static_cast<double>(s.symbols.size());
  return p;
}

ChiSquare binary_independence(const Samples &s, const std::vector<double> &p) {
  const std::size_t n = s.symbols.size();
  const double least = std::min(p[0], p[1]);
  // Takes the longest tuple whose rarest pattern is still expected at least 5 times. With n =
  // 1,000,000 and a rarer bit of 0.25, m = 8 expects about 1.9 and m = 7 about 8.7, so 7 is used.
  int m = kLongestTuple;
  // Whole m-bit tuples only: floor(n / m) of them.
  auto tuples_of = [n](int bits) {
    const std::size_t whole = n / static_cast<std::size_t>(bits);
    return static_cast<double>(whole);
  };
  while (m > 1 && std::pow(least, m) * tuples_of(m) < kLeastExpected) --m;
  const std::size_t tuples = n / static_cast<std::size_t>(m);
  std::vector<double> observed(std::size_t{1} << m, 0);
  for (std::size_t t = 0; t < tuples; ++t) {
    unsigned v = 0;
    for (int b = 0; b < m; ++b)
      v = v << 1 | s.symbols[t * static_cast<std::size_t>(m) + static_cast<std::size_t>(b)];
    observed[v] += 1;
  }
  double score = 0;
  for (std::size_t v = 0; v < observed.size(); ++v) {
    const int ones = __builtin_popcount(static_cast<unsigned>(v));
    const double e = std::pow(p[1], ones) * std::pow(p[0], m - ones) * static_cast<double>(tuples);
    score += (observed[v] - e) * (observed[v] - e) / e;
  }
  // Of the 2^m cells, one degree goes to the fixed total and one to the estimated bit probability:
  // m = 7 leaves 126.
  return verdict(score, static_cast<double>(observed.size() - 2));
}

ChiSquare literal_independence(const Samples &s, const std::vector<double> &p) {
  const std::size_t k = p.size();
  const std::size_t pairs = s.symbols.size() / 2;
  std::vector<double> expected(k * k), observed(k * k, 0);
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = 0; b < k; ++b) expected[a * k + b] = p[a] * p[b] * static_cast<double>(pairs);
  // Pairs do not overlap, so no sample is counted twice; an odd last sample is left out.
  for (std::size_t i = 0; i < pairs; ++i) observed[s.symbols[2 * i] * k + s.symbols[2 * i + 1]] += 1;
  // Values that never occur have no pairs to count.
  std::vector<double> cells_expected, cells_observed;
  for (std::size_t c = 0; c < k * k; ++c) {
    if (expected[c] <= 0) continue;
    cells_expected.push_back(expected[c]);
    cells_observed.push_back(observed[c]);
  }
  std::size_t bins = 0;
  const std::vector<std::size_t> bin = bins_of(cells_expected, bins);
  std::vector<double> e(bins, 0), o(bins, 0);
  for (std::size_t c = 0; c < bin.size(); ++c) e[bin[c]] += cells_expected[c], o[bin[c]] += cells_observed[c];
  double score = 0;
  for (std::size_t b = 0; b < bins; ++b) score += (o[b] - e[b]) * (o[b] - e[b]) / e[b];
  const auto values = static_cast<double>(std::count_if(p.begin(), p.end(), [](double v) { return v > 0; }));
  // The fixed total costs one degree and the estimated proportions cost values - 1, which makes
  // bins - values; heavy merging could take that below 1, hence the floor.
  return verdict(score, std::max(1.0, static_cast<double>(bins) - values));
}

}  // namespace

// Halving both arguments maps chi-square to gamma: for 2 degrees the tail is exp(-x / 2), so a
// score of 13.82 gives about 0.001.
double chi_square_upper_tail(double x, double degrees) { return gamma_q(degrees / 2, x / 2); }

ChiSquare chi_square_independence(const Samples &s) {
  const std::vector<double> p = proportions(s);
  return s.binary() ? binary_independence(s, p) : literal_independence(s, p);
}

ChiSquare chi_square_goodness_of_fit(const Samples &s) {
  const std::size_t k = static_cast<std::size_t>(s.alphabet());
  // Rounded down: with 1003 samples each subset has 100, and the last 3 count only towards the
  // proportions.
  const std::size_t per_subset = s.symbols.size() / kSubsets;
  std::vector<double> total(k, 0);
  for (std::uint8_t v : s.symbols) total[v] += 1;
  // Each subset's expected counts from the proportions over all the samples.
  std::vector<double> expected;  // for the values that occur
  // SIZE_MAX marks values that never occur; it is never used as an index, because the subsets hold
  // only samples already counted in total.
  std::vector<std::size_t> value_cell(k, SIZE_MAX);
  for (std::size_t v = 0; v < k; ++v) {
    if (total[v] <= 0) continue;
    value_cell[v] = expected.size();
    expected.push_back(total[v] / static_cast<double>(s.symbols.size()) * static_cast<double>(per_subset));
  }
  std::size_t bins = 0;
  const std::vector<std::size_t> bin = bins_of(expected, bins);
  std::vector<double> e(bins, 0);
  for (std::size_t c = 0; c < bin.size(); ++c) e[bin[c]] += expected[c];
  double score = 0;
  for (std::size_t d = 0; d < kSubsets; ++d) {
    std::vector<double> o(bins, 0);
    for (std::size_t i = d * per_subset; i < (d + 1) * per_subset; ++i) o[bin[value_cell[s.symbols[i]]]] += 1;
    for (std::size_t b = 0; b < bins; ++b) score += (o[b] - e[b]) * (o[b] - e[b]) / e[b];
  }
  // Each bin loses one degree across the ten subsets because its expectation comes from the same
  // data: 4 bins give 9 x 3 = 27. A single bin still counts as 1.
  return verdict(score, static_cast<double>((kSubsets - 1) * (bins > 1 ? bins - 1 : 1)));
}

LrsTest lrs_test(const Samples &s) {
  LrsTest t;
  for (double p : proportions(s)) t.p_col += p * p;
  t.length = tuple_counts(s).longest_repeat;
  // With no repeat the defaults stand, probability 1 and a pass.
  if (t.length == 0) return t;
  const double tuples = static_cast<double>(s.symbols.size() - t.length + 1);
  const double pairs = tuples * (tuples - 1) / 2;
  // This is 1 - (1 - p_col^W)^pairs, written with log1p and expm1 because p_col^W can be too small
  // to survive subtraction from 1. For p_col = 0.5, W = 20 and 1000 tuples, 499,500 pairs give
  // about 0.38.
  t.p_at_least_one = -std::expm1(pairs * std::log1p(-std::pow(t.p_col, static_cast<double>(t.length))));
  t.pass = t.p_at_least_one >= kIidSignificance;
  return t;
}

}  // namespace fipsctl::sp800_90b
