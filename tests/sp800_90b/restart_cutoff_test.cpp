// SPDX-License-Identifier: Apache-2.0
// The restart sanity check's cutoff against the exact binomial critical value,
// computed here apart from the library (MPFR, every term summed at 256 bits), and
// restart sets whose largest count lies at the cutoff and one below it.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <random>

#include "sp800_90b/restart.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr mpfr_prec_t kBits = 256;

// The least x with P(X >= x) <= alpha for X ~ Binomial(n, 2^-h): the tail summed
// term by term from the top, C(n, k) p^k (1 - p)^(n - k) each computed exactly
// to kBits bits.
std::size_t exact_cutoff(double h, double alpha, unsigned long n) {
  mpfr_t p, q, term, tail, binomial, power;
  mpfr_inits2(kBits, p, q, term, tail, binomial, power, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(p, -h, MPFR_RNDN);
  mpfr_ui_pow(p, 2, p, MPFR_RNDN);
  mpfr_ui_sub(q, 1, p, MPFR_RNDN);
  mpfr_set_ui(tail, 0, MPFR_RNDN);
  std::size_t cutoff = 1;
  for (unsigned long x = n; x > 0; --x) {
    mpz_t c;
    mpz_init(c);
    mpz_bin_uiui(c, n, x);
    mpfr_set_z(binomial, c, MPFR_RNDN);
    mpz_clear(c);
    mpfr_pow_ui(term, p, x, MPFR_RNDN);
    mpfr_pow_ui(power, q, n - x, MPFR_RNDN);
    mpfr_mul(term, term, power, MPFR_RNDN);
    mpfr_mul(term, term, binomial, MPFR_RNDN);
    mpfr_add(tail, tail, term, MPFR_RNDN);
    if (mpfr_cmp_d(tail, alpha) > 0) {
      cutoff = x + 1;
      break;
    }
  }
  mpfr_clears(p, q, term, tail, binomial, power, static_cast<mpfr_ptr>(nullptr));
  return cutoff;
}

TEST(RestartCutoff, IsTheExactBinomialCriticalValue) {
  Samples none;
  none.bits = 4;
  none.symbols.assign(kRestartRows * kRestartColumns, 0);
  // The reference tool's simulated cutoffs at these H_I lay above the exact ones
  // (128 or 129 at 3.602506); the exact value is the test's figure.
  for (const double h : {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.3, 3.602506, 3.9, 5.0, 7.5}) {
    const RestartResult r = sanity_check(none, h);
    EXPECT_NEAR(r.alpha, 1 - std::pow(0.99L, 1.0L / 2000), 1e-15);
    EXPECT_EQ(r.x_cutoff, exact_cutoff(h, r.alpha, kRestartColumns)) << "H_I " << h;
  }
  EXPECT_EQ(sanity_check(none, 3.602506).x_cutoff, 124U);
}

// Rows and columns of random 4-bit samples, with one line holding `count` zeros.
Samples one_line_with(std::size_t count, bool row) {
  Samples s;
  s.bits = 4;
  s.symbols.resize(kRestartRows * kRestartColumns);
  std::mt19937 random(42);
  for (std::uint8_t &v : s.symbols) v = static_cast<std::uint8_t>(random() % 16);
  for (std::size_t k = 0; k < kRestartColumns; ++k) {
    std::uint8_t &v = row ? s.symbols[k] : s.symbols[k * kRestartColumns];
    v = k < count ? 0 : static_cast<std::uint8_t>(1 + random() % 15);
  }
  return s;
}

TEST(RestartCutoff, ALineAtTheCutoffFailsAndOneBelowPasses) {
  const double h = 3.602506;
  const std::size_t cutoff = sanity_check(one_line_with(0, true), h).x_cutoff;
  for (const bool row : {true, false}) {
    const RestartResult at = sanity_check(one_line_with(cutoff, row), h);
    EXPECT_EQ(at.x_max, cutoff) << (row ? "row" : "column");
    EXPECT_FALSE(at.sanity_pass) << (row ? "row" : "column");
    const RestartResult below = sanity_check(one_line_with(cutoff - 1, row), h);
    EXPECT_EQ(below.x_max, cutoff - 1) << (row ? "row" : "column");
    EXPECT_TRUE(below.sanity_pass) << (row ? "row" : "column");
  }
}

}  // namespace
}  // namespace fipsctl::sp800_90b
