/* SPDX-License-Identifier: Apache-2.0 */
// Samples of 1 to 8 bits as the SP 800-90B assessment sees them, and what its
// estimators have in common: the 99% bound and the shape of a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fipsctl::sp800_90b {

// The upper end of the 99% confidence interval, to the precision the reference tool uses.
constexpr double kZ = 2.5758293035489008;

using Symbols = std::vector<std::uint8_t>;

struct Samples {
  Symbols symbols;  // one sample per byte, each below 2^bits
  int bits = 8;     // bits per sample, 1 to 8
  int alphabet() const { return 1 << bits; }
  bool binary() const { return bits == 1; }
};

// The bits a file's samples take: those of its largest value (at least 1).
int inferred_bits(const Symbols &raw);

// The samples with each value cut to its low `bits` bits, as the reference tool reads them.
Samples make_samples(const Symbols &raw, int bits);

// The samples as a bit string, each sample's bits most significant first.
Samples bit_string(const Samples &samples);

// One estimator's result on one sequence.
struct Estimate {
  std::string name;     // "mcv", "collision", ...
  bool applies = true;  // false when the sequence cannot give this estimate (too short, no tuple)
  double entropy = 0;   // min-entropy per symbol of the sequence
  // The figures that lead to it, by name, in the order the reference tool prints them.
  std::vector<std::pair<std::string, double>> figures;
};

// min(1, p + kZ sqrt(p (1 - p) / (n - 1))), the upper bound of a proportion p of n.
double upper_bound(double p, double n);

// -log2 p, 0 for p >= 1.
double entropy_of(double p);

}  // namespace fipsctl::sp800_90b
