// SPDX-License-Identifier: Apache-2.0
// The MultiMCW predictor's windows and tie rule against a count done here from the
// definition, window by window, on inputs where the choices show: 2-bit samples
// (so that a window's values can tie) whose bias drifts, and samples that are never
// the mode of a short window, so that the longest window wins from its first
// prediction on and a largest window of 4094 or 4096 counts otherwise.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "sp800_90b/estimators.h"

namespace fipsctl::sp800_90b {
namespace {

using Windows = std::array<std::size_t, 4>;
constexpr Windows kWindows = {63, 255, 1023, 4095};

struct Counts {
  std::size_t n = 0, c = 0, longest = 0;
};

// The most common value of x[i - w .. i - 1]; of tied values, the one seen last.
int window_mode(const Symbols &x, std::size_t i, std::size_t w, int alphabet) {
  std::vector<std::size_t> count(static_cast<std::size_t>(alphabet), 0), last(count.size(), 0);
  for (std::size_t k = i - w; k < i; ++k) {
    ++count[x[k]];
    last[x[k]] = k;
  }
  int best = -1;
  for (int v = 0; v < alphabet; ++v) {
    const auto u = static_cast<std::size_t>(v);
    if (count[u] == 0) continue;
    if (best < 0 || count[u] > count[static_cast<std::size_t>(best)] ||
        (count[u] == count[static_cast<std::size_t>(best)] && last[u] > last[static_cast<std::size_t>(best)]))
      best = v;
  }
  return best;
}

// Predictions from sample kWindows[0] on; the winner has the highest score, the
// later subpredictor on a tie, and starts as the first.
Counts multi_mcw_by_definition(const Symbols &x, int alphabet, const Windows &windows = kWindows) {
  Counts counts;
  std::array<std::size_t, kWindows.size()> score{};
  std::size_t winner = 0, run = 0;
  for (std::size_t i = windows[0]; i < x.size(); ++i) {
    std::array<int, kWindows.size()> predicted{};
    for (std::size_t j = 0; j < windows.size(); ++j)
      predicted[j] = i >= windows[j] ? window_mode(x, i, windows[j], alphabet) : -1;
    const bool hit = predicted[winner] == x[i];
    ++counts.n;
    counts.c += hit ? 1 : 0;
    run = hit ? run + 1 : 0;
    counts.longest = std::max(counts.longest, run);
    for (std::size_t j = 0; j < windows.size(); ++j)
      if (predicted[j] == x[i] && ++score[j] >= score[winner]) winner = j;
  }
  return counts;
}

double figure(const Estimate &e, const char *name) {
  for (const auto &[key, value] : e.figures)
    if (key == name) return value;
  ADD_FAILURE() << "no figure " << name;
  return -1;
}

// Each sample after the first 63 is one that no short window (63, 255, 1023) has
// as its mode, so that only the longest window ever predicts right.
Samples never_the_short_modes(unsigned seed) {
  Samples s;
  s.bits = 2;
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < 4400; ++i) {
    std::array<bool, 4> taken{};
    for (std::size_t j = 0; j < 3; ++j)
      if (i >= kWindows[j]) taken[static_cast<std::size_t>(window_mode(s.symbols, i, kWindows[j], 4))] = true;
    std::uint8_t v = 0;
    do v = static_cast<std::uint8_t>(random() % 4);
    while (taken[v]);
    s.symbols.push_back(v);
  }
  return s;
}

TEST(WindowRules, TheLongestWindowIs4095) {
  for (const unsigned seed : {1U, 2U, 3U, 4U}) {
    const Samples s = never_the_short_modes(seed);
    const Counts expected = multi_mcw_by_definition(s.symbols, 4);
    // The input tells the windows apart: 4094 or 4096 would count otherwise.
    for (const std::size_t wrong : {4094U, 4096U}) {
      const Counts other = multi_mcw_by_definition(s.symbols, 4, {63, 255, 1023, wrong});
      EXPECT_TRUE(other.c != expected.c || other.longest != expected.longest)
          << "seed " << seed << ", " << wrong;
    }
    const Estimate e = multi_mcw(s);
    EXPECT_EQ(figure(e, "c"), static_cast<double>(expected.c)) << "seed " << seed;
    EXPECT_EQ(figure(e, "r"), static_cast<double>(expected.longest + 1)) << "seed " << seed;
  }
}

TEST(WindowRules, MultiMcwCountsAsDefined) {
  for (const unsigned seed : {1U, 2U, 3U}) {
    Samples s;
    s.bits = 2;
    std::mt19937 random(seed);
    // The likeliest value changes every 2,000 samples, often enough for the
    // short windows to lose and late enough for the longest to count.
    for (std::size_t i = 0; i < 12000; ++i) {
      const auto favourite = static_cast<std::uint8_t>((i / 2000) % 4);
      s.symbols.push_back(random() % 8 < 3 ? favourite : static_cast<std::uint8_t>(random() % 4));
    }
    const Counts expected = multi_mcw_by_definition(s.symbols, s.alphabet());
    const Estimate e = multi_mcw(s);
    EXPECT_EQ(figure(e, "n"), static_cast<double>(expected.n)) << "seed " << seed;
    EXPECT_EQ(figure(e, "c"), static_cast<double>(expected.c)) << "seed " << seed;
    EXPECT_EQ(figure(e, "r"), static_cast<double>(expected.longest + 1)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace fipsctl::sp800_90b
