/* SPDX-License-Identifier: Apache-2.0 */
// The non-IID track of SP 800-90B (section 6.1): the estimators on the samples
// and, for samples of more than one bit, on their bit string.
#pragma once

#include <utility>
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

// Runs the estimators side by side, on `threads` threads (0: one per CPU of the affinity, at most one per
// job); `progress` hears of each job done.
NonIidResult non_iid(const Samples &s, unsigned threads = 0, const ProgressReport &progress = {});

// The estimators one sequence takes (all ten when binary, the seven for any
// alphabet otherwise), side by side on `threads` threads, in the reference tool's order.
std::vector<Estimate> estimates_of(const Samples &s, unsigned threads = 0,
                                   const ProgressReport &progress = {});
// The same for two sequences, all their estimators in one pool.
std::pair<std::vector<Estimate>, std::vector<Estimate>> estimates_of_both(
    const Samples &a, const Samples &b, unsigned threads = 0, const ProgressReport &progress = {});

// The least of the estimates that apply (`bits` when none does).
double least(const std::vector<Estimate> &estimates, double bits);

}  // namespace fipsctl::sp800_90b
