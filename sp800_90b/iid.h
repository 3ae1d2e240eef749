/* SPDX-License-Identifier: Apache-2.0 */
// The IID track of SP 800-90B: the permutation tests, the chi-square tests and
// the longest-repeated-substring test decide whether the samples may be taken as
// independent and identically distributed; if so, the most-common-value estimate
// on the samples and on their bit string is their entropy (6.1).
#pragma once

#include <cstdint>

#include "sp800_90b/chi_square.h"
#include "sp800_90b/permutation_tests.h"
#include "sp800_90b/samples.h"

namespace fipsctl::sp800_90b {

struct IidResult {
  int bits = 0;
  double mean = 0;         // of the sample values
  double median = 0;       // as the permutation tests take it
  Estimate mcv;            // on the samples
  Estimate mcv_bitstring;  // on the bit string; applies == false for 1-bit samples
  double h_original = 0;
  double h_bitstring = 0;
  double entropy = 0;  // min(h_original, bits x h_bitstring)
  ChiSquare independence;
  ChiSquare goodness_of_fit;
  LrsTest lrs;
  PermutationResult permutation;
  bool iid = false;  // every test passed
};

// A seed for the shuffles when none is given, from the system's random device.
std::uint64_t fresh_seed();

// `progress` hears of the shuffles, the long part.
IidResult iid(const Samples &s, std::uint64_t seed, unsigned threads = 0,
              std::size_t permutations = kPermutations, const ProgressReport &progress = {});

}  // namespace fipsctl::sp800_90b
