// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/iid.h"

#include <algorithm>
#include <random>

#include "sp800_90b/estimators.h"
#include "sp800_90b/permutation_statistics.h"

namespace fipsctl::sp800_90b {

// Runs the IID track on one sample set, with fresh_seed joining two 32-bit draws into a shuffle
// seed. iid takes the entropy estimates first and then the four tests. The entropy is filled in
// whatever the tests decide, so callers must read it together with the `iid` flag.
std::uint64_t fresh_seed() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

IidResult iid(const Samples &s, std::uint64_t seed, unsigned threads, std::size_t permutations,
              const ProgressReport &progress) {
  IidResult r;
  r.bits = s.bits;
  double sum = 0;
  for (const std::uint8_t v : s.symbols) sum += v;
  r.mean = s.symbols.empty() ? 0 : sum / static_cast<double>(s.symbols.size());
  r.median = median_of(s.symbols, s.bits);
  r.mcv = most_common_value(s);
  r.h_original = r.mcv.applies ? r.mcv.entropy : 0;
  // 1-bit samples are their own bit string, so no second estimate is taken and h_original alone
  // sets the entropy.
  if (s.binary()) {
    r.mcv_bitstring.name = "mcv";
    r.mcv_bitstring.applies = false;
    r.h_bitstring = 1;
    r.entropy = r.h_original;
  } else {
    r.mcv_bitstring = most_common_value(bit_string(s));
    r.h_bitstring = r.mcv_bitstring.applies ? r.mcv_bitstring.entropy : 0;
    // With 8-bit samples, 7.2 per sample and 0.85 per bit give min(7.2, 6.8) = 6.8.
    r.entropy = std::min(r.h_original, s.bits * r.h_bitstring);
  }
  r.independence = chi_square_independence(s);
  r.goodness_of_fit = chi_square_goodness_of_fit(s);
  r.lrs = lrs_test(s);
  r.permutation = permutation_tests(s, seed, threads, permutations, progress);
  r.iid = r.independence.pass && r.goodness_of_fit.pass && r.lrs.pass && r.permutation.pass;
  return r;
}

}  // namespace fipsctl::sp800_90b
