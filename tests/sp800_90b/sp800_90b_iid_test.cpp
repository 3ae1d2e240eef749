// SPDX-License-Identifier: Apache-2.0
// The IID track on the reference tool's four sample files: the IID estimate, the
// chi-square scores, degrees of freedom and p-values, the longest-repeated-substring
// test and the permutation tests' statistics of the samples agree with the tool's
// output as printed, and so do the verdicts. The permutation tests themselves
// (10,000 shuffles) run on one file here; FIPSCTL_FULL_PERMUTATIONS=1 runs them on
// all four (minutes: data.pi fails and needs every shuffle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sp800_90b/iid.h"
#include "sp800_90b/permutation_tests.h"
#include "tests/sp800_90b/sp800_90b_reference.h"

namespace fipsctl::sp800_90b {
namespace {

using testing::read_reference_output;
using testing::reference_samples;
using testing::six;

std::string as_printed(double statistic) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", statistic);
  return text;
}

bool full_permutations() {
  const char *flag = std::getenv("FIPSCTL_FULL_PERMUTATIONS");
  return flag != nullptr && std::string(flag) == "1";
}

bool has(const testing::ReferenceOutput &ref, const std::string &verdict) {
  return std::find(ref.verdicts.begin(), ref.verdicts.end(), verdict) != ref.verdicts.end();
}

class IidReference : public ::testing::TestWithParam<const char *> {};

TEST_P(IidReference, AgreesWithTheReferenceTool) {
#ifdef FIPSCTL_SHORT_SAMPLES
  GTEST_SKIP() << "a sanitizer build runs the IID track on a short sample (IidTrack tests)";
#endif
  const std::string name = GetParam();
  const Symbols raw = reference_samples(name);
  const Samples s = make_samples(raw, inferred_bits(raw));
  const bool permute = full_permutations() || name == "truerand_4bit";
  const IidResult r = iid(s, 90, 0, permute ? kPermutations : 0);
  const testing::ReferenceOutput ref = read_reference_output(name + ".iid.txt");

  EXPECT_EQ(six(r.h_original), ref.figures.at("H_original"));
  if (!s.binary()) {
    EXPECT_EQ(six(r.h_bitstring), ref.figures.at("H_bitstring"));
    EXPECT_EQ(six(r.entropy),
              ref.figures.at("min(H_original, " + std::to_string(s.bits) + " X H_bitstring)"));
  }
  // The chi-square blocks print score, degrees of freedom and p-value in that order.
  std::FILE *text = std::fopen((testing::reference_dir() + "/" + name + ".iid.txt").c_str(), "r");
  ASSERT_NE(text, nullptr);
  char line[512];
  std::vector<std::string> chi;
  while (std::fgets(line, sizeof line, text) != nullptr) {
    std::string l = line;
    for (const char *key : {"\tscore = ", "\tdegrees of freedom = ", "\tp-value = "})
      if (l.rfind(key, 0) == 0)
        chi.push_back(l.substr(std::string(key).size(), l.find('\n') - std::string(key).size()));
  }
  std::fclose(text);
  ASSERT_EQ(chi.size(), 6u);
  EXPECT_EQ(six(r.independence.score), chi[0]);
  EXPECT_EQ(std::to_string(static_cast<long>(r.independence.degrees)), chi[1]);
  EXPECT_EQ(six(r.independence.p_value), chi[2]);
  EXPECT_EQ(six(r.goodness_of_fit.score), chi[3]);
  EXPECT_EQ(std::to_string(static_cast<long>(r.goodness_of_fit.degrees)), chi[4]);
  EXPECT_EQ(six(r.goodness_of_fit.p_value), chi[5]);
  const bool chi_pass = r.independence.pass && r.goodness_of_fit.pass;
  EXPECT_TRUE(has(ref, chi_pass ? "** Passed chi square tests" : "** Failed chi square tests"));

  EXPECT_EQ(six(r.lrs.p_col), ref.figures.at("P_col"));
  EXPECT_EQ(std::to_string(r.lrs.length), ref.figures.at("Length of LRS"));
  EXPECT_EQ(six(r.lrs.p_at_least_one), ref.figures.at("Pr(X >= 1)"));
  EXPECT_TRUE(has(ref, r.lrs.pass ? "** Passed length of longest repeated substring test"
                                  : "** Failed length of longest repeated substring test"));

  ASSERT_EQ(ref.initial.size(), kPermutationStatistics);
  ASSERT_EQ(ref.permutation.size(), kPermutationStatistics);
  for (std::size_t i = 0; i < kPermutationStatistics; ++i) {
    const std::string statistic = statistic_names()[i];
    EXPECT_EQ(as_printed(r.permutation.tests[i].original), ref.initial.at(statistic)) << statistic;
    if (permute) {
      EXPECT_EQ(r.permutation.tests[i].pass, !ref.permutation.at(statistic).failed) << statistic;
    }
  }
  if (permute) {
    EXPECT_TRUE(
        has(ref, r.permutation.pass ? "** Passed IID permutation tests" : "** Failed IID permutation tests"));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, IidReference,
                         ::testing::Values("truerand_8bit", "truerand_4bit", "truerand_1bit", "data.pi"),
                         testing::file_test_name);

// The pass rule on counts: a statistic among the 5 highest or the 5 lowest of the
// shuffles fails, the 6th passes, the ties counted on both sides.
TEST(PermutationPassRule, FiveFailsAndSixPasses) {
  struct Case {
    std::size_t greater, equal, less;
    bool pass;
  };
  for (const Case &c : {Case{5, 0, 9995, false}, Case{6, 0, 9994, true}, Case{9995, 0, 5, false},
                        Case{9994, 0, 6, true}, Case{3, 2, 9995, false}, Case{3, 3, 9994, true},
                        Case{0, 5, 0, false}, Case{0, 6, 0, true}, Case{9995, 2, 3, false}}) {
    PermutationTest t;
    t.greater = c.greater;
    t.equal = c.equal;
    t.less = c.less;
    EXPECT_EQ(passes(t), c.pass) << c.greater << " " << c.equal << " " << c.less;
  }
}

// Binary samples are split at 0.5, whichever value is the more common: each run of
// equal bits is a run about the median.
TEST(PermutationStatistics, BinaryMedianRunsAreTheRunsOfEqualBits) {
  struct Case {
    Symbols bits;
    double runs, longest, mean;
  };
  const auto &names = statistic_names();
  const auto at = [&](const std::string &name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  for (const Case &c : {Case{{0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, 5, 3, 0.3},  // more zeros
                        Case{{1, 1, 0, 1, 1, 1, 0, 0, 1, 1}, 5, 3, 0.7},  // more ones
                        Case{{0, 1, 0, 1, 1, 0}, 5, 2, 0.5}}) {
    Samples s;
    s.bits = 1;
    s.symbols = c.bits;
    const IidResult r = iid(s, 1, 1, 0);
    EXPECT_EQ(r.median, 0.5);
    EXPECT_DOUBLE_EQ(r.mean, c.mean);
    EXPECT_EQ(r.permutation.tests[at("numRunsMedian")].original, c.runs) << c.mean;
    EXPECT_EQ(r.permutation.tests[at("lenRunsMedian")].original, c.longest) << c.mean;
  }
}

// A seed repeats a run: the shuffles are counted in their order whatever thread
// ends first, so the counts and the shuffles done are the same on any number of
// threads. The samples look random, so each test settles after a few shuffles,
// each after a number of its own: which shuffles are counted is what a race
// would change.
TEST(PermutationTests, TheSeedAloneDecidesTheCounts) {
  constexpr std::size_t kShuffles = 400;  // more than the tests take to settle
  Samples s;
  s.bits = 8;
  std::uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245U + 12345U;
    s.symbols.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  const PermutationResult one = permutation_tests(s, 7, 1, kShuffles);
  for (unsigned threads : {3U, 8U}) {
    const PermutationResult many = permutation_tests(s, 7, threads, kShuffles);
    EXPECT_EQ(many.shuffles, one.shuffles) << threads;
    for (std::size_t i = 0; i < kPermutationStatistics; ++i) {
      EXPECT_EQ(many.tests[i].greater, one.tests[i].greater) << statistic_names()[i] << " on " << threads;
      EXPECT_EQ(many.tests[i].equal, one.tests[i].equal) << statistic_names()[i] << " on " << threads;
      EXPECT_EQ(many.tests[i].less, one.tests[i].less) << statistic_names()[i] << " on " << threads;
    }
  }
}

}  // namespace
}  // namespace fipsctl::sp800_90b
