/* SPDX-License-Identifier: Apache-2.0 */
// The one binomial tail of the assessment: the health tests' and the restart
// sanity check's cutoffs are both the least count that a source of the claimed
// entropy reaches with at most a given probability.
#pragma once

#include <cstddef>

namespace fipsctl::sp800_90b {

// The least x in 1 .. n + 1 with P(X >= x) <= alpha for X ~ Binomial(n, p);
// n + 1 (no count reaches it) when p is 1 or more.
std::size_t binomial_upper_cutoff(std::size_t n, double p, double alpha);

}  // namespace fipsctl::sp800_90b
