/* SPDX-License-Identifier: Apache-2.0 */
// The entropy of the module's own seed: the library conditions 640 token bytes
// into a 32-byte seed with HMAC-SHA256, a vetted conditioning function, so the
// seed's entropy follows from the token's assessed min-entropy by the same
// calculation as `sp800-90b conditioning -v`.
#pragma once

#include <string>

#include "output/json_writer.h"
#include "sp800_90b/conditioning.h"

namespace fipsctl {

constexpr unsigned long kSeedInputBytes = 640;  // token bytes per seed
constexpr unsigned long kSeedBits = 256;        // the seed, and HMAC-SHA256's width

struct SeedEntropy {
  std::string per_sample;           // the min-entropy per sample taken, six decimals cut toward zero
  std::string h_in;                 // 640 x per_sample, exactly: the text the reference tool is given
  sp800_90b::ConditioningInput in;  // vetted: n_in 5120, n_out and nw 256, h_in read from its text
  sp800_90b::ConditioningResult out;
};

// For `per_sample` bits of min-entropy per 8-bit sample, more than 0 and at most
// 8. The figure is cut to six decimals, never rounded up, and h_in is 640 times
// it as a short decimal read as the reference tool reads its argument: a
// reader who gives the reference tool that h_in gets every line of this one.
SeedEntropy seed_entropy(double per_sample);

// The calculation in the reference tool's own lines ("n_in = 5120", ...,
// "(Vetted) h_out = ..."), then one line saying whether the seed has full entropy.
std::string seed_entropy_text(const SeedEntropy &s);
void seed_entropy_json(JsonWriter &json, const SeedEntropy &s);

}  // namespace fipsctl
