// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/permutation_statistics.h"

#include <algorithm>
#include <cmath>

namespace fipsctl::sp800_90b {
namespace {

// Computes the permutation test statistics of one sequence into an array whose slots these
// enumerators number. The caller takes the median once with median_of and passes it in, along with
// a scratch object whose buffers are reused between calls. permutation_statistics then runs the
// helpers that the wanted flags ask for, each writing its own slots, and unrequested groups stay
// 0. One-bit samples are first packed into blocks of eight for the directional, lagged and
// collision helpers, while excursion, median runs and compression read them as they are. The
// enumerator order must match statistic_names.
enum Index : std::size_t {
  kExcursion,
  kDirectionalRuns,
  kDirectionalRunLength,
  kIncreasesDecreases,
  kMedianRuns,
  kMedianRunLength,
  kAverageCollision,
  kMaxCollision,
  kPeriodicity,  // five: lags 1, 2, 8, 16, 32
  kCovariance = kPeriodicity + 5,
  kCompression = kCovariance + 5,
};
// Entry k fills slots kPeriodicity + k and kCovariance + k, so a change of length also moves the +
// 5 offsets, the names and kPermutationStatistics.
constexpr std::array<std::size_t, 5> kLags = {1, 2, 8, 16, 32};
constexpr std::size_t kTextPiece = 1 << 14;  // samples written as text at a time

// The range is half open: `to` is one past the last slot tested, hence the + 1 at the calls.
bool any(const std::array<bool, kPermutationStatistics> &wanted, std::size_t from, std::size_t to) {
  return std::any_of(wanted.begin() + static_cast<std::ptrdiff_t>(from),
                     wanted.begin() + static_cast<std::ptrdiff_t>(to), [](bool w) { return w; });
}

// Conversion I or II of a bit sequence, into `out`: per 8 bits, their count of
// ones or their value. A trailing part of 8 bits counts as a block of its own in
// Conversion I, as in the reference tool, and is dropped in Conversion II.
void convert(const Symbols &bits, bool ones, Symbols &out) {
  out.resize(ones ? (bits.size() + 7) / 8 : bits.size() / 8);
  for (std::size_t b = 0; b < out.size(); ++b) {
    // The first bit of a block ends up highest: 1, 0, 0, 0, 0, 0, 1, 1 gives 3 as a count of ones
    // and 131 as a value.
    unsigned v = 0;
    for (std::size_t k = b * 8; k < std::min(bits.size(), b * 8 + 8); ++k)
      v = ones ? v + bits[k] : v << 1 | bits[k];
    out[b] = static_cast<std::uint8_t>(v);
  }
}

// 5.1.2 to 5.1.4 on the signs of successive differences (a tie counts as a rise).
void directional(const Symbols &x, Statistics &t) {
  std::size_t runs = 0, longest = 0, run = 0, rises = 0;
  // 0 equals neither sign, so the first difference opens a run. For 3, 5, 5, 2 the signs are +, +,
  // -: two runs, the longest 2, with two rises and one fall.
  int previous = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const int sign = x[i] > x[i + 1] ? -1 : 1;
    rises += sign > 0 ? 1 : 0;
    run = sign == previous ? run + 1 : 1;
    runs += sign == previous ? 0 : 1;
    longest = std::max(longest, run);
    previous = sign;
  }
  // The size is unsigned, so without the test an empty sequence would wrap around here.
  const std::size_t falls = x.size() < 2 ? 0 : x.size() - 1 - rises;
  t[kDirectionalRuns] = static_cast<double>(runs);
  t[kDirectionalRunLength] = static_cast<double>(longest);
  t[kIncreasesDecreases] = static_cast<double>(std::max(rises, falls));
}

// 5.1.5 and 5.1.6: runs above and below the median.
void median_runs(const Symbols &x, double median, Statistics &t) {
  std::size_t runs = 0, longest = 0, run = 0;
  int previous = 0;
  for (std::uint8_t v : x) {
    // A sample equal to the median counts as above it.
    const int side = v < median ? -1 : 1;
    run = side == previous ? run + 1 : 1;
    runs += side == previous ? 0 : 1;
    longest = std::max(longest, run);
    previous = side;
  }
  t[kMedianRuns] = static_cast<double>(runs);
  t[kMedianRunLength] = static_cast<double>(longest);
}

// 5.1.7 and 5.1.8: the samples read until one repeats, again and again.
void collisions(const Symbols &x, Statistics &t) {
  // Segments start at 1, so the initial 0 means not seen, and raising the number forgets all
  // values without clearing the array. In 1, 2, 1, 3, 3 the segments have lengths 3 and 2: average
  // 2.5, maximum 3. A tail without a repeat is not counted.
  std::array<std::size_t, 256> seen{};  // the segment number + 1 a value was last seen in
  std::size_t segment = 1, start = 0, count = 0, total = 0, longest = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (seen[x[i]] == segment) {
      const std::size_t length = i - start + 1;
      total += length;
      longest = std::max(longest, length);
      ++count;
      ++segment;
      start = i + 1;
    } else {
      seen[x[i]] = segment;
    }
  }
  t[kAverageCollision] = count > 0 ? static_cast<double>(total) / static_cast<double>(count) : 0;
  t[kMaxCollision] = static_cast<double>(longest);
}

void lagged(const Symbols &x, const std::array<bool, kPermutationStatistics> &wanted, Statistics &t) {
  for (std::size_t k = 0; k < kLags.size(); ++k) {
    const std::size_t lag = kLags[k];
    // A sequence no longer than the lag has no pairs, and its slots keep their 0.
    if (x.size() <= lag) continue;
    if (wanted[kPeriodicity + k]) {
      std::size_t equal = 0;
      for (std::size_t i = 0; i + lag < x.size(); ++i) equal += x[i] == x[i + lag] ? 1 : 0;
      t[kPeriodicity + k] = static_cast<double>(equal);
    }
    if (wanted[kCovariance + k]) {
      std::uint64_t sum = 0;
      // A plain sum of products, with no mean subtracted; widening to 64 bits comes before the
      // multiplication.
      for (std::size_t i = 0; i + lag < x.size(); ++i) sum += std::uint64_t{x[i]} * x[i + lag];
      t[kCovariance + k] = static_cast<double>(sum);
    }
  }
}

}  // namespace

const std::array<const char *, kPermutationStatistics> &statistic_names() {
  static const std::array<const char *, kPermutationStatistics> kNames = {
      "excursion",       "numDirectionalRuns", "lenDirectionalRuns", "numIncreasesDecreases",
      "numRunsMedian",   "lenRunsMedian",      "avgCollision",       "maxCollision",
      "periodicity(1)",  "periodicity(2)",     "periodicity(8)",     "periodicity(16)",
      "periodicity(32)", "covariance(1)",      "covariance(2)",      "covariance(8)",
      "covariance(16)",  "covariance(32)",     "compression"};
  return kNames;
}

double median_of(const Symbols &x, int bits) {
  if (bits == 1) return 0.5;
  std::vector<std::size_t> counts(std::size_t{1} << bits, 0);
  // Each sample must be below 2^bits, the size of the table.
  for (std::uint8_t v : x) ++counts[v];
  // The values at positions (n - 1) / 2 and n / 2 of the sorted samples.
  auto value_at = [&](std::size_t position) {
    std::size_t below = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
      // The running total passes `position` at the value that holds it. For 1, 2, 4, 9 positions 1
      // and 2 give 2 and 4, so the median is 3; with an odd count both positions coincide.
      below += counts[v];
      if (position < below) return static_cast<double>(v);
    }
    return 0.0;
  };
  // Must come before the size() - 1 below, which would wrap on an empty sequence.
  if (x.empty()) return 0;
  return (value_at((x.size() - 1) / 2) + value_at(x.size() / 2)) / 2;
}

void append_decimal_text(const Symbols &x, std::size_t from, std::size_t to, std::string &text) {
  char digits[4];
  for (std::size_t i = from; i < to; ++i) {
    // Tests the index in the whole sequence, not in the piece, so a later piece opens with its
    // separator and the joined pieces equal the text written in one go.
    if (i > 0) text.push_back(' ');
    unsigned v = x[i];
    int n = 0;
    // Runs at least once, so that 0 is written as a digit; digits come out lowest first and are
    // pushed in reverse.
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) text.push_back(digits[--n]);
  }
}

std::size_t compressed_length(const Symbols &x, StatisticScratch &scratch) {
  // The text goes to the length count a piece at a time, so that a shuffle holds
  // one block of it and one piece, whatever its length.
  std::string &text = scratch.text;
  for (std::size_t from = 0; from < x.size(); from += kTextPiece) {
    text.clear();
    append_decimal_text(x, from, std::min(x.size(), from + kTextPiece), text);
    scratch.compressed.add(text);
  }
  return scratch.compressed.finish();
}

Statistics permutation_statistics(const Symbols &x, int bits, double median, StatisticScratch &scratch) {
  std::array<bool, kPermutationStatistics> all{};
  all.fill(true);
  return permutation_statistics(x, bits, median, scratch, all);
}

Statistics permutation_statistics(const Symbols &x, int bits, double median, StatisticScratch &scratch,
                                  const std::array<bool, kPermutationStatistics> &wanted) {
  Statistics t{};
  const bool binary = bits == 1;
  if (wanted[kExcursion]) {
    double mean = 0;
    for (std::uint8_t v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double sum = 0, most = 0;
    // The largest distance from 0 of the running sum of deviations: 1, 2, 6 has mean 3 and sums
    // -2, -3, 0, so the result is 3.
    for (std::uint8_t v : x) most = std::max(most, std::fabs(sum += v - mean));
    t[kExcursion] = most;
  }
  if (any(wanted, kMedianRuns, kMedianRunLength + 1)) median_runs(x, median, t);
  if (wanted[kCompression]) t[kCompression] = static_cast<double>(compressed_length(x, scratch));
  const bool wants_first = any(wanted, kDirectionalRuns, kIncreasesDecreases + 1) ||
                           any(wanted, kPeriodicity, kCovariance + kLags.size());
  if (wants_first) {
    if (binary) convert(x, true, scratch.converted);
    const Symbols &c = binary ? scratch.converted : x;
    if (any(wanted, kDirectionalRuns, kIncreasesDecreases + 1)) directional(c, t);
    lagged(c, wanted, t);
  }
  if (any(wanted, kAverageCollision, kMaxCollision + 1)) {
    // Overwrites the buffer the first conversion filled, so directional and lagged must be done
    // with it by now.
    if (binary) convert(x, false, scratch.converted);
    collisions(binary ? scratch.converted : x, t);
  }
  return t;
}

}  // namespace fipsctl::sp800_90b
