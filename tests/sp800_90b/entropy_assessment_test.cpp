// SPDX-License-Identifier: Apache-2.0
// The entropy assessment against sums done by hand, a sample whose distribution is
// chosen here, and the health tests' cutoffs for a claim against the published
// table and quantiles worked out apart from the code.
#include "sp800_90b/health_assessment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace fipsctl {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes repeat(unsigned char value, std::size_t times) { return Bytes(times, value); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes counting(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i);
  return data;
}

struct McvCase {
  const char *name;
  Bytes data;
  std::size_t max_count;
  double p_hat;
  double p_upper;
  double min_entropy;
};

// Worked by hand: p_u = p + z sqrt(p (1 - p) / (L - 1)) with z = 2.5758293035489008, the
// tracks' own, H = -log2 p_u.
TEST(EntropyAssessment, MostCommonValueEstimateMatchesHandComputation) {
  const McvCase cases[] = {
      // p = 2/4; the bound passes 1 and is cut there: no entropy claimed.
      {"bound cut at one", {1, 1, 2, 3}, 2, 0.5, 1.0, 0.0},
      // p = 3/10; sqrt(0.21 / 9) = 0.152753; p_u = 0.3 + 0.393464 = 0.693464; H = 0.528106.
      {"ten samples", {0, 0, 0, 1, 1, 1, 2, 3, 4, 5}, 3, 0.3, 0.693464, 0.528106},
      // p = 1/100; sqrt(0.0099 / 99) = 0.01 exactly; p_u = 0.035758; H = 4.805578.
      {"all distinct", counting(100), 1, 0.01, 0.035758, 4.805578},
      // 2 of 21; sqrt((2/21)(19/21) / 20) = 0.0656; p_u = 0.264311; H = 1.919690.
      {"one pair", join({counting(20), {0}}), 2, 2.0 / 21, 0.264311, 1.919690},
  };
  for (const McvCase &c : cases) {
    SCOPED_TRACE(c.name);
    Assessment a = assess(c.data.data(), c.data.size());
    EXPECT_EQ(a.samples, c.data.size());
    EXPECT_EQ(a.max_count, c.max_count);
    EXPECT_NEAR(a.p_hat, c.p_hat, 1e-12);
    EXPECT_NEAR(a.p_upper, c.p_upper, 1e-6);
    EXPECT_NEAR(a.min_entropy, c.min_entropy, 1e-6);
  }
}

// A million samples in which 7 is exactly one in eight, the rest spread evenly
// over the other values and no value twice in a row.
TEST(EntropyAssessment, ChosenDistributionGivesItsEstimate) {
  Bytes data;
  data.reserve(1000000);
  for (std::size_t i = 0; data.size() < 1000000; ++i) {
    data.push_back(7);
    for (std::size_t j = 0; j < 7; ++j) data.push_back(static_cast<unsigned char>(8 + (i * 7 + j) % 248));
  }
  Assessment a = assess(data.data(), data.size());
  EXPECT_EQ(a.max_count, 125000U);
  EXPECT_DOUBLE_EQ(a.p_hat, 0.125);
  // 0.125 + z sqrt(0.125 * 0.875 / 999999)
  EXPECT_NEAR(a.p_upper, 0.1258518759, 1e-9);
  EXPECT_NEAR(a.min_entropy, 2.9902013740, 1e-9);
  EXPECT_EQ(a.longest_run, 1U);
  EXPECT_TRUE(a.repetition_pass);
  // Each window of 512 begins with a 7 and holds 64 of them; the default claim's cutoff is far above.
  EXPECT_EQ(a.apt_max_count, 64U);
  EXPECT_EQ(a.apt_windows, 1954U);
  EXPECT_TRUE(a.apt_pass);
  EXPECT_TRUE(a.pass());
  // A claim of 3 bits is more than the estimate; at 3 bits a window may hold 102 of one value.
  Assessment three = assess(data.data(), data.size(), 3);
  EXPECT_EQ(three.apt_cutoff, 103U);
  EXPECT_TRUE(three.apt_pass);
  EXPECT_FALSE(three.estimate_pass);
}

// Drawn at random with one value at probability 1/16: the estimate is an upper
// bound on that probability, so it claims a little less than 4 bits, never more.
TEST(EntropyAssessment, RandomSampleIsEstimatedJustBelowItsEntropy) {
  std::mt19937 generator(20261223);
  std::vector<double> weights(256, (15.0 / 16) / 255);
  weights[42] = 1.0 / 16;
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  Bytes data(1000000);
  for (unsigned char &sample : data) sample = static_cast<unsigned char>(pick(generator));
  Assessment a = assess(data.data(), data.size());
  EXPECT_LT(a.min_entropy, 4.0);
  EXPECT_GT(a.min_entropy, 3.96);
  EXPECT_TRUE(a.repetition_pass);
  EXPECT_TRUE(a.apt_pass);
}

// The smallest k with P(Binomial(n, p) <= k) >= 1 - 2^-20, by the lower tail summed
// term by term in long double: another road to the quantile than the code's.
std::size_t brute_force_critbinom(std::size_t n, long double p) {
  const long double q = 1 - p;
  long double pmf = std::pow(q, static_cast<long double>(n));
  long double cdf = pmf;
  std::size_t k = 0;
  while (cdf < 1 - std::ldexp(1.0L, -20) && k < n) {
    pmf *= static_cast<long double>(n - k) / static_cast<long double>(k + 1) * p / q;
    ++k;
    cdf += pmf;
  }
  return k;
}

// The adaptive proportion cutoffs 1 + CRITBINOM(512, 2^-H, 1 - 2^-20): the published
// table's (0.5, 1, 2, 4, 8), others from exact binomial sums at 80 digits worked
// apart from this code, and a sweep of claims against the brute-force quantile.
TEST(EntropyAssessment, AdaptiveProportionCutoffs) {
  const std::pair<double, std::size_t> cases[] = {
      {0.5, 410}, {1, 311},    {2, 177},   {4, 62},    {8, 13},     {kDefaultClaim, 157},
      {0.2, 480}, {0.05, 511}, {1.5, 234}, {2.5, 135}, {3, 103},    {3.3, 88},
      {5, 39},    {6, 25},     {6.5, 21},  {7.9, 13},  {0.01, 513},
  };
  for (const auto &[claim, cutoff] : cases) EXPECT_EQ(apt_cutoff(claim), cutoff) << "H = " << claim;
  for (int twentieths = 1; twentieths <= 160; ++twentieths) {
    const double claim = twentieths / 20.0;
    EXPECT_EQ(apt_cutoff(claim),
              1 + brute_force_critbinom(kAptWindow, std::exp2(-static_cast<long double>(claim))))
        << "H = " << claim;
  }
}

// 1 + ceil(20 / H): the default claim gives the library's 10, a claim a little
// below it one more, whole quotients their own value.
TEST(EntropyAssessment, RepetitionCountCutoffs) {
  const std::pair<double, std::size_t> cases[] = {
      {kDefaultClaim, 10}, {2.2222, 11}, {2.23, 10}, {8, 4},  {4, 6},
      {20.0 / 7, 8},       {2.5, 9},     {2, 11},    {1, 21}, {0.5, 41},
      {0.3, 68},
  };
  for (const auto &[claim, cutoff] : cases) EXPECT_EQ(repetition_cutoff(claim), cutoff) << "H = " << claim;
  EXPECT_EQ(default_claim(8), kDefaultClaim);
  EXPECT_FALSE(default_claim(1).has_value());
}

TEST(EntropyAssessment, RepetitionCountVerdictAndLongestRun) {
  const struct {
    const char *name;
    Bytes data;
    std::size_t longest;
  } cases[] = {
      {"one sample", {5, 6}, 1},
      {"nine in a row", join({{1}, repeat(9, 9), {1}}), 9},
      {"ten in a row", join({{1}, repeat(9, 10), {1}}), 10},
      {"ten at the end", join({counting(30), repeat(0, 10)}), 10},
      {"ten at the start", join({repeat(0xF0, 10), counting(30)}), 10},
      {"nine broken, nine more", join({repeat(3, 9), {4}, repeat(3, 9)}), 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Assessment a = assess(c.data.data(), c.data.size());
    EXPECT_EQ(a.longest_run, c.longest);
    EXPECT_EQ(a.repetition_cutoff, 10U);
    EXPECT_EQ(a.repetition_pass, c.longest < 10);
    // A claim of 8 bits fails a run of 4 already.
    Assessment full = assess(c.data.data(), c.data.size(), 8);
    EXPECT_EQ(full.repetition_cutoff, 4U);
    EXPECT_EQ(full.repetition_pass, c.longest < 4);
  }
}

TEST(EntropyAssessment, AdaptiveProportionCountsEachWindowsFirstSample) {
  // The first window counts its first value only: 200 zeros after a 1 do not count.
  Bytes first = join({{1}, repeat(0, 200), counting(311)});
  ASSERT_EQ(first.size(), kAptWindow);
  EXPECT_EQ(assess(first.data(), first.size()).apt_max_count, 3U);  // the 1 and two more from the count
  // The second window begins with 9, which comes back 22 times more in it (a run, one in
  // each count, twenty together); the nines of the third window are not its own.
  Bytes second = join({first, {9}, counting(256), repeat(9, 20), counting(235), {5}, repeat(9, 50)});
  EXPECT_EQ(assess(second.data(), second.size()).apt_max_count, 23U);
  // A window cut short by the end still counts.
  Bytes partial = join({counting(512), {8}, repeat(8, 30)});
  Assessment a = assess(partial.data(), partial.size());
  EXPECT_EQ(a.apt_windows, 2U);
  EXPECT_EQ(a.apt_max_count, 31U);
  EXPECT_EQ(a.apt_cutoff, 157U);
  EXPECT_TRUE(a.apt_pass);
}

// Sources with little or no entropy fail the adaptive proportion test at the
// claim's cutoff, whatever the estimate of their own samples says.
TEST(EntropyAssessment, PoorSourcesFailAtTheClaimsCutoffs) {
  Bytes alternating(1000000);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<unsigned char>(i % 2);
  Bytes ramp(1000000);  // each value 200 times over, then the next
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<unsigned char>(i / 200);
  const struct {
    const char *name;
    Bytes data;
    bool repetition_pass;
    std::size_t apt_max_count;
    bool estimate_pass;
  } cases[] = {
      {"a million zeros", repeat(0, 1000000), false, kAptWindow, false},
      {"a stuck token", repeat(0x55, 4096), false, kAptWindow, false},
      {"0 and 1 in turn", alternating, true, 256, false},
      // Every value as often as the others: the estimate alone would pass it.
      {"runs of 200", ramp, false, 200, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Assessment a = assess(c.data.data(), c.data.size());
    EXPECT_EQ(a.repetition_pass, c.repetition_pass);
    EXPECT_EQ(a.apt_max_count, c.apt_max_count);
    EXPECT_FALSE(a.apt_pass);
    EXPECT_EQ(a.estimate_pass, c.estimate_pass);
    EXPECT_FALSE(a.pass());
  }
}

// A claim above the estimate fails the assessment, one at or below it does not.
TEST(EntropyAssessment, EstimateIsHeldAgainstTheClaim) {
  Bytes data = counting(100);  // the estimate is 4.805578 bits
  for (const auto &[claim, pass] : {std::pair{4.8, true}, {4.805578, true}, {4.81, false}, {8.0, false}}) {
    Assessment a = assess(data.data(), data.size(), claim);
    EXPECT_EQ(a.claim, claim);
    EXPECT_EQ(a.estimate_pass, pass) << "claim " << claim;
    EXPECT_EQ(a.pass(), pass && a.repetition_pass && a.apt_pass) << "claim " << claim;
  }
}

// Blocks of any size give the assessment of the whole: runs and windows go on
// across the joins.
TEST(EntropyAssessment, BlocksGiveTheWholeAssessment) {
  std::mt19937 generator(7);
  Bytes data = join({counting(500), repeat(4, 12), counting(300), repeat(7, 9), {7}, counting(700)});
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<unsigned char>(generator() % 3));
  const Assessment whole = assess(data.data(), data.size());
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{9}, kAptWindow - 1, kAptWindow,
                            kAptWindow + 1, std::size_t{4096}}) {
    SCOPED_TRACE(block);
    Assessor assessor(kDefaultClaim);
    for (std::size_t at = 0; at < data.size(); at += block)
      assessor.add(data.data() + at, std::min(block, data.size() - at));
    const Assessment parts = assessor.result();
    EXPECT_EQ(parts.samples, whole.samples);
    EXPECT_EQ(parts.longest_run, whole.longest_run);
    EXPECT_EQ(parts.max_count, whole.max_count);
    EXPECT_EQ(parts.apt_max_count, whole.apt_max_count);
    EXPECT_EQ(parts.apt_windows, whole.apt_windows);
    EXPECT_EQ(parts.min_entropy, whole.min_entropy);
  }
  EXPECT_EQ(whole.longest_run, 12U);
  EXPECT_FALSE(whole.repetition_pass);
}

}  // namespace
}  // namespace fipsctl
