/* SPDX-License-Identifier: Apache-2.0 */
// How many samples one assessment takes. Memory grows with them (the non-IID
// track on 1,000,000 8-bit samples, a bit string of 8,000,000, peaks at about
// 215 MB), so both programs refuse more than this many samples assessed, and
// fipsctl collects no more in one data set.
#pragma once

#include <cstddef>

namespace fipsctl::sp800_90b {

constexpr std::size_t kMaxSamples = 2000000;

}  // namespace fipsctl::sp800_90b
