// The entropy assessment against sums done by hand, a sample whose distribution is
// chosen here, and the adaptive proportion cutoffs of the published table.
#include "tools/fipsctl/entropy_assessment.h"

#include <gtest/gtest.h>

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

// Worked by hand: p_u = p + 2.576 * sqrt(p (1 - p) / (L - 1)), H = -log2 p_u.
TEST(EntropyAssessment, MostCommonValueEstimateMatchesHandComputation) {
  const McvCase cases[] = {
      // p = 2/4; the bound passes 1 and is cut there: no entropy claimed.
      {"bound cut at one", {1, 1, 2, 3}, 2, 0.5, 1.0, 0.0},
      // p = 3/10; sqrt(0.21 / 9) = 0.152753; p_u = 0.3 + 0.393490 = 0.693490; H = 0.528052.
      {"ten samples", {0, 0, 0, 1, 1, 1, 2, 3, 4, 5}, 3, 0.3, 0.693490, 0.528052},
      // p = 1/100; sqrt(0.0099 / 99) = 0.01 exactly; p_u = 0.03576; H = 4.805509.
      {"all distinct", counting(100), 1, 0.01, 0.03576, 4.805509},
      // 2 of 21; sqrt((2/21)(19/21) / 20) = 0.0656; p_u = 0.264322; H = 1.919629.
      {"one pair", join({counting(20), {0}}), 2, 2.0 / 21, 0.264322, 1.919629},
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
  // 0.125 + 2.576 * sqrt(0.125 * 0.875 / 999999)
  EXPECT_NEAR(a.p_upper, 0.1258519323, 1e-9);
  EXPECT_NEAR(a.min_entropy, 2.9902007269, 1e-9);
  EXPECT_EQ(a.longest_run, 1U);
  EXPECT_TRUE(a.repetition_pass);
  // Each window of 512 begins with a 7 and holds 64 of them; the cutoff for 2.99 bits is far above.
  EXPECT_EQ(a.apt_max_count, 64U);
  EXPECT_EQ(a.apt_windows, 1954U);
  EXPECT_TRUE(a.apt_pass);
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

// The published cutoffs for a window of 512 at a false-alarm rate of 2^-20, and
// values between them worked out with exact binomial sums.
TEST(EntropyAssessment, AdaptiveProportionCutoffs) {
  const std::pair<double, std::size_t> cases[] = {
      {0.5, 410}, {1, 311}, {2, 177}, {4, 62}, {8, 13}, {0.2, 480}, {3, 103}, {6.5, 21}, {7.9, 13},
  };
  for (const auto &[entropy, cutoff] : cases) EXPECT_EQ(apt_cutoff(entropy), cutoff) << "H = " << entropy;
  // A source that claims nothing may repeat one value through a whole window.
  EXPECT_EQ(apt_cutoff(0), kAptWindow + 1);
}

TEST(EntropyAssessment, RepetitionCountVerdictAndLongestRun) {
  const struct {
    const char *name;
    Bytes data;
    std::size_t longest;
  } cases[] = {
      {"one sample", {5}, 1},
      {"nine in a row", join({{1}, repeat(9, 9), {1}}), 9},
      {"ten in a row", join({{1}, repeat(9, 10), {1}}), 10},
      {"ten at the end", join({counting(30), repeat(0, 10)}), 10},
      {"nine broken, nine more", join({repeat(3, 9), {4}, repeat(3, 9)}), 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = c.data.size() < kMinSamples ? join({c.data, {6}}) : c.data;
    EXPECT_EQ(longest_run(c.data.data(), c.data.size()), c.longest);
    Assessment a = assess(data.data(), data.size());
    EXPECT_EQ(a.repetition_pass, c.longest < static_cast<std::size_t>(kRepetitionCutoff));
  }
  EXPECT_EQ(longest_run(nullptr, 0), 0U);
}

TEST(EntropyAssessment, AdaptiveProportionCountsEachWindowsFirstSample) {
  // The first window counts its first value only: 200 zeros after a 1 do not count.
  Bytes first = join({{1}, repeat(0, 200), counting(311)});
  ASSERT_EQ(first.size(), kAptWindow);
  EXPECT_EQ(apt_max_count(first.data(), first.size()), 3U);  // the 1 and two more from the count
  // The second window begins with 9, which comes back 22 times more in it (a run, one in
  // each count, twenty together); the nines of the third window are not its own.
  Bytes second = join({first, {9}, counting(256), repeat(9, 20), counting(235), {5}, repeat(9, 50)});
  EXPECT_EQ(apt_max_count(second.data(), second.size()), 23U);
  // A window cut short by the end still counts.
  Bytes partial = join({counting(512), {8}, repeat(8, 30)});
  EXPECT_EQ(apt_max_count(partial.data(), partial.size()), 31U);
  Assessment a = assess(partial.data(), partial.size());
  EXPECT_EQ(a.apt_windows, 2U);
  EXPECT_EQ(a.apt_max_count, 31U);
  EXPECT_EQ(a.apt_pass, a.apt_max_count < a.apt_cutoff);
}

// One value throughout: no entropy, and the cutoff the estimate gives lets a window be all one value.
TEST(EntropyAssessment, ConstantSourceFailsOnlyTheRepetitionTest) {
  Bytes data = repeat(0xAA, 2048);
  Assessment a = assess(data.data(), data.size());
  EXPECT_EQ(a.min_entropy, 0.0);
  EXPECT_FALSE(a.repetition_pass);
  EXPECT_EQ(a.apt_max_count, kAptWindow);
  EXPECT_TRUE(a.apt_pass);
}

TEST(EntropyAssessment, JsonCarriesEveryField) {
  Bytes data = counting(100);
  std::string json = report_json(assess(data.data(), data.size()));
  for (const char *field :
       {"\"samples\": 100", "\"repetition_cutoff\": 10", "\"longest_run\": 1", "\"repetition_pass\": true",
        "\"apt_window\": 512", "\"apt_cutoff\": ", "\"apt_windows\": 1", "\"apt_max_count\": 1",
        "\"apt_pass\": true", "\"max_count\": 1", "\"p_hat\": 0.01,", "\"p_upper\": 0.03576,",
        "\"min_entropy\": 4.805509453"})
    EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
}

}  // namespace
}  // namespace fipsctl
