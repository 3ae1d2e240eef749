// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/samples.h"

#include <algorithm>
#include <cmath>

namespace fipsctl::sp800_90b {

// Prepares symbols for the estimators, by sizing, masking or splitting them into bits, and turns a
// proportion into its upper bound and its entropy.
int inferred_bits(const Symbols &raw) {
  const std::uint8_t largest = raw.empty() ? 0 : *std::max_element(raw.begin(), raw.end());
  // A largest value of 5 gives 3, as 5 >> 2 is 1 and 5 >> 3 is 0; empty input gives 1.
  int bits = 1;
  while (bits < 8 && (largest >> bits) != 0) ++bits;
  return bits;
}

Samples make_samples(const Symbols &raw, int bits) {
  Samples s;
  s.bits = bits;
  s.symbols.resize(raw.size());
  const auto mask = static_cast<std::uint8_t>((1u << bits) - 1);
  std::transform(raw.begin(), raw.end(), s.symbols.begin(),
                 [mask](std::uint8_t v) { return static_cast<std::uint8_t>(v & mask); });
  return s;
}

Samples bit_string(const Samples &samples) {
  Samples b;
  b.bits = 1;
  b.symbols.resize(samples.symbols.size() * static_cast<std::size_t>(samples.bits));
  std::size_t at = 0;
  for (std::uint8_t v : samples.symbols)
    for (int bit = samples.bits - 1; bit >= 0; --bit)
      b.symbols[at++] = static_cast<std::uint8_t>((v >> bit) & 1);
  return b;
}

// n must exceed 1, since n - 1 divides under the root.
double upper_bound(double p, double n) { return std::min(1.0, p + kZ * std::sqrt(p * (1 - p) / (n - 1))); }

double entropy_of(double p) { return p < 1 ? -std::log2(p) : 0.0; }

}  // namespace fipsctl::sp800_90b
