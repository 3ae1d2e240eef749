// SPDX-License-Identifier: Apache-2.0
// The estimators on sequences whose answer is known without the reference tool:
// a stuck source has no entropy, a periodic one is predicted, a sequence too
// short for an estimator says so, and the bit string is laid out as the
// reference tool lays it out.
#include <gtest/gtest.h>

#include <random>

#include "sp800_90b/estimators.h"
#include "sp800_90b/non_iid.h"

namespace fipsctl::sp800_90b {
namespace {

Samples make(int bits, Symbols symbols) {
  Samples s;
  s.bits = bits;
  s.symbols = std::move(symbols);
  return s;
}

TEST(Estimators, AStuckSourceHasNoEntropy) {
  for (int bits : {1, 8}) {
    const NonIidResult r = non_iid(make(bits, Symbols(20000, 0)));
    for (const auto *set : {&r.original, &r.bitstring}) {
      for (const Estimate &e : *set) {
        ASSERT_TRUE(e.applies) << e.name;
        EXPECT_LT(e.entropy, 0.01) << bits << " bits: " << e.name;
      }
    }
    EXPECT_LT(r.entropy, 0.01);
  }
}

// A period of 5 random-looking values: the lag, Markov-model and LZ78Y predictors
// and the tuple estimate see through it, the most common value does not (nor does
// MultiMCW: a window's most common value is never the next one here).
TEST(Estimators, APeriodicSourceIsPredicted) {
  Symbols x(50000);
  const std::uint8_t period[] = {200, 13, 77, 140, 5};
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = period[i % 5];
  const Samples s = make(8, x);
  EXPECT_GT(most_common_value(s).entropy, 2.2);
  for (const Estimate &e : {lag(s), multi_mmc(s), lz78y(s), tuple_estimates(s).t_tuple})
    EXPECT_LT(e.entropy, 0.01) << e.name;
}

TEST(Estimators, TooShortASequenceDoesNotApply) {
  const Samples s = make(1, Symbols{0, 1, 1, 0, 1});
  for (const Estimate &e : {compression(s), tuple_estimates(s).t_tuple, multi_mcw(s), lz78y(s)})
    EXPECT_FALSE(e.applies) << e.name;
  // No tuple comes 35 times, so the LRS estimate starts from W = 1, up to "01" seen twice.
  const Estimate lrs = tuple_estimates(s).lrs;
  ASSERT_TRUE(lrs.applies);
  EXPECT_EQ(lrs.figures.at(0), (std::pair<std::string, double>{"u", 1}));
  EXPECT_EQ(lrs.figures.at(1), (std::pair<std::string, double>{"v", 2}));
  EXPECT_TRUE(most_common_value(s).applies);
}

TEST(Estimators, UniformRandomBitsAreNearlyFull) {
  std::mt19937_64 rng(3);
  Symbols x(200000);
  for (auto &v : x) v = static_cast<std::uint8_t>(rng() & 1);
  const NonIidResult r = non_iid(make(1, x));
  ASSERT_EQ(r.original.size(), 10u);
  for (const Estimate &e : r.original) {
    EXPECT_GT(e.entropy, 0.7) << e.name;  // the compression estimate is the lowest, about 0.79 here
    EXPECT_LE(e.entropy, 1.0) << e.name;
  }
}

TEST(Samples, BitStringIsMostSignificantFirstAndBitsAreInferred) {
  const Samples s = make_samples(Symbols{0x5, 0x3}, 3);
  EXPECT_EQ(bit_string(s).symbols, (Symbols{1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(inferred_bits(Symbols{0, 1, 1}), 1);
  EXPECT_EQ(inferred_bits(Symbols{0, 9}), 4);
  EXPECT_EQ(inferred_bits(Symbols{255}), 8);
  EXPECT_EQ(make_samples(Symbols{0xff}, 4).symbols, Symbols{0xf});
}

}  // namespace
}  // namespace fipsctl::sp800_90b
