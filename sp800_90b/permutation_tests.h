/* SPDX-License-Identifier: Apache-2.0 */
// The IID permutation tests (SP 800-90B 5.1): each statistic of the samples
// against the same statistic of 10,000 random shuffles of them.
#pragma once

#include <array>
#include <cstdint>

#include "sp800_90b/permutation_statistics.h"
#include "sp800_90b/threads.h"

namespace fipsctl::sp800_90b {

constexpr std::size_t kPermutations = 10000;

struct PermutationTest {
  double original = 0;      // the statistic of the samples
  std::size_t greater = 0;  // C0: shuffles whose statistic is greater
  std::size_t equal = 0;    // C1
  std::size_t less = 0;     // C2
  bool pass = true;         // neither C0 + C1 nor C1 + C2 is 5 or less
};

struct PermutationResult {
  std::array<PermutationTest, kPermutationStatistics> tests;
  std::size_t shuffles = 0;  // the shuffles done, at most kPermutations
  bool pass = true;
};

// The pass rule on a test's counts: the samples' statistic ranks neither among the
// 5 highest nor among the 5 lowest (C0 + C1 > 5 and C1 + C2 > 5).
bool passes(const PermutationTest &t);

// Shuffle j of the run seeded with `seed`, in place (Fisher-Yates).
void shuffle(Symbols &x, std::uint64_t seed, std::size_t j);

// A test is settled, and no longer computed, once C0 + C1 and C1 + C2 both exceed 5:
// more shuffles cannot fail it. Shuffles run on `threads` threads (0: one per CPU of the affinity);
// shuffle j draws from a generator seeded with (seed, j), whatever thread runs it, and the
// shuffles are counted in their order, so that a seed repeats a run whatever the threads.
// `progress` hears of each shuffle counted.
PermutationResult permutation_tests(const Samples &s, std::uint64_t seed, unsigned threads = 0,
                                    std::size_t permutations = kPermutations,
                                    const ProgressReport &progress = {});

}  // namespace fipsctl::sp800_90b
