/* SPDX-License-Identifier: Apache-2.0 */
// The nineteen statistics of the IID permutation tests (SP 800-90B 5.1). Binary
// samples are read as the publication converts them: Conversion I (the ones in
// each 8 bits) for the directional runs, increases and decreases, periodicity and
// covariance; Conversion II (each 8 bits as a byte) for the collision statistics.
#pragma once

#include <array>
#include <string>

#include "sp800_90b/bzip2_length.h"
#include "sp800_90b/samples.h"

namespace fipsctl::sp800_90b {

constexpr std::size_t kPermutationStatistics = 19;
using Statistics = std::array<double, kPermutationStatistics>;

// The statistics' names as the reference tool prints them, in its order.
const std::array<const char *, kPermutationStatistics> &statistic_names();

// bzip2's block size for the compression statistic, in 100,000 bytes, as the reference tool takes it.
constexpr int kCompressionBlock = 5;

// Work buffers reused from one permutation to the next.
struct StatisticScratch {
  Symbols converted;
  std::string text;
  Bzip2Length compressed{kCompressionBlock};
};

// All nineteen statistics of a sequence of samples of `bits` bits, whose median is `median`.
Statistics permutation_statistics(const Symbols &x, int bits, double median, StatisticScratch &scratch);

// Only those whose index is set in `wanted` (the others are 0): a permutation
// skips the tests already settled.
Statistics permutation_statistics(const Symbols &x, int bits, double median, StatisticScratch &scratch,
                                  const std::array<bool, kPermutationStatistics> &wanted);

// The median of the samples as the publication takes it: the mean of the two middle
// values, and 0.5 for binary samples (so that each value is a side of its own).
double median_of(const Symbols &x, int bits);

// The length of the samples written as decimal text and compressed with bzip2 (5.1.11).
std::size_t compressed_length(const Symbols &x, StatisticScratch &scratch);

// The samples as that text: each value in decimal, one space between them.
void append_decimal_text(const Symbols &x, std::size_t from, std::size_t to, std::string &text);

}  // namespace fipsctl::sp800_90b
