/* SPDX-License-Identifier: Apache-2.0 */
// The chi-square tests of independence and of goodness of fit (SP 800-90B 5.2.1,
// 5.2.2), and the longest-repeated-substring test (5.2.3).
#pragma once

#include "sp800_90b/samples.h"

namespace fipsctl::sp800_90b {

constexpr double kIidSignificance = 0.001;

struct ChiSquare {
  double score = 0;
  double degrees = 0;
  double p_value = 1;
  bool pass = true;  // p_value >= kIidSignificance
};

ChiSquare chi_square_independence(const Samples &s);
ChiSquare chi_square_goodness_of_fit(const Samples &s);

struct LrsTest {
  double p_col = 0;           // the collision probability of two samples
  std::size_t length = 0;     // W, the longest repeated substring
  double p_at_least_one = 1;  // Pr(X >= 1): some W-tuple repeats in an IID source
  bool pass = true;           // p_at_least_one >= kIidSignificance
};

LrsTest lrs_test(const Samples &s);

// P(X > x) for X chi-square with `degrees` degrees of freedom.
double chi_square_upper_tail(double x, double degrees);

}  // namespace fipsctl::sp800_90b
