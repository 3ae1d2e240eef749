/* SPDX-License-Identifier: Apache-2.0 */
// The non-IID track of SP 800-90B (section 6.1): the estimators on the samples
// and, for samples of more than one bit, on their bit string.
#pragma once

#include <vector>

#include "sp800_90b/samples.h"
#include "sp800_90b/threads.h"

namespace fipsctl::sp800_90b {

struct NonIidResult {
  int bits = 0;
  std::vector<Estimate> original;   // on the samples
  std::vector<Estimate> bitstring;  // on the bit string; empty for 1-bit samples
  double h_original = 0;            // the least estimate on the samples
  double h_bitstring = 0;           // the least on the bit string (per bit)
  double entropy = 0;               // min(h_original, bits x h_bitstring)
};

// Runs the estimators side by side, one thread each (`threads` 0: as many as useful).
NonIidResult non_iid(const Samples &s, unsigned threads = 0, const ProgressReport &progress = {});

// The estimators one sequence takes (all ten when binary, the seven for any
// alphabet otherwise), side by side on `threads` threads, in the reference tool's order.
std::vector<Estimate> estimates_of(const Samples &s, unsigned threads = 0,
                                   const ProgressReport &progress = {});

// The least of the estimates that apply (`bits` when none does).
double least(const std::vector<Estimate> &estimates, double bits);

}  // namespace fipsctl::sp800_90b
