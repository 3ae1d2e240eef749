// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/conditioning.h"

#include <mpfr.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdlib>

namespace fipsctl::sp800_90b {
namespace {

constexpr long double kNonVettedShare = 0.999L;   // of n_out, the most a non-vetted function gives
constexpr long double kEpsilonShown = -10;        // log2 of the largest epsilon worth stating
constexpr unsigned long kFullEntropyMargin = 64;  // bits of entropy beyond n_out for full entropy
// Twice the widest of n_in, n_out and a double's significand, in bits.
constexpr unsigned long kLeastPrecision = 53;

// One MPFR number, cleared on every path.
class Big {
 public:
  explicit Big(mpfr_prec_t precision) { mpfr_init2(v_, precision); }
  ~Big() { mpfr_clear(v_); }
  Big(const Big &) = delete;
  Big &operator=(const Big &) = delete;
  mpfr_ptr get() { return v_; }
  long double ld(mpfr_rnd_t rounding = MPFR_RNDN) const { return mpfr_get_ld(v_, rounding); }

 private:
  mpfr_t v_;
};

Closeness closeness(Big &out, mpfr_prec_t precision, long double bound) {
  Closeness c;
  c.close = out.ld() == bound;
  Big b(precision), e(precision);
  mpfr_set_ld(b.get(), bound, MPFR_RNDN);
  mpfr_sub(e.get(), b.get(), out.get(), MPFR_RNDN);
  mpfr_div(e.get(), e.get(), b.get(), MPFR_RNDN);
  mpfr_log2(e.get(), e.get(), MPFR_RNDN);
  c.log2_epsilon = e.ld(MPFR_RNDZ);
  return c;
}

}  // namespace

unsigned long effective_width(const ConditioningInput &in) { return std::min(in.nw, in.n_in); }

std::string conditioning_problem(const ConditioningInput &in) {
  if (in.n_in < 1) return "n_in must be greater than or equal to 1.";
  if (in.n_out < 1) return "n_out must be greater than or equal to 1.";
  if (in.nw < 1) return "nw must be greater than or equal to 1.";
  if (!(in.h_in > 0)) return "h_in must be greater than 0.";
  if (in.h_in > static_cast<long double>(in.n_in))
    return "h_in must be less than or equal to " + std::to_string(in.n_in) + ".";
  if (in.h_prime) {
    if (!(*in.h_prime > 0)) return "h_p must be greater than 0.";
    if (*in.h_prime > 1) return "h_p must be less than or equal to 1.";
  }
  return "";
}

ConditioningResult condition(const ConditioningInput &in) {
  ConditioningResult r;
  r.precision = 2 * std::max({in.n_in, in.n_out, kLeastPrecision});
  const auto prec = static_cast<mpfr_prec_t>(r.precision);
  const unsigned long n = std::min(in.n_out, effective_width(in));
  Big p_high(prec), p_low(prec), scale(prec), psi(prec), u(prec), omega(prec), t(prec), out(prec);
  // P_high = 2^-h_in; P_low = (1 - P_high) / (2^n_in - 1)
  mpfr_set_ld(t.get(), -in.h_in, MPFR_RNDN);
  mpfr_ui_pow(p_high.get(), 2, t.get(), MPFR_RNDN);
  mpfr_ui_sub(p_low.get(), 1, p_high.get(), MPFR_RNDN);
  mpfr_set_ui(t.get(), 1, MPFR_RNDN);
  mpfr_mul_2ui(t.get(), t.get(), in.n_in, MPFR_RNDN);
  mpfr_sub_ui(t.get(), t.get(), 1, MPFR_RNDN);
  mpfr_div(p_low.get(), p_low.get(), t.get(), MPFR_RNDN);
  // psi = 2^(n_in - n) P_low + P_high
  mpfr_set_si(t.get(), static_cast<long>(in.n_in) - static_cast<long>(n), MPFR_RNDN);
  mpfr_ui_pow(scale.get(), 2, t.get(), MPFR_RNDN);
  mpfr_mul(psi.get(), scale.get(), p_low.get(), MPFR_RNDN);
  mpfr_add(psi.get(), psi.get(), p_high.get(), MPFR_RNDN);
  // U = 2^(n_in - n) + sqrt(2 n 2^(n_in - n) ln 2); omega = U P_low
  mpfr_const_log2(t.get(), MPFR_RNDN);
  mpfr_mul(t.get(), t.get(), scale.get(), MPFR_RNDN);
  mpfr_mul_ui(t.get(), t.get(), 2 * n, MPFR_RNDN);
  mpfr_sqrt(t.get(), t.get(), MPFR_RNDN);
  mpfr_add(u.get(), scale.get(), t.get(), MPFR_RNDN);
  mpfr_mul(omega.get(), u.get(), p_low.get(), MPFR_RNDN);
  // Output_Entropy = -log2(max(psi, omega))
  mpfr_max(out.get(), psi.get(), omega.get(), MPFR_RNDN);
  // omega's bound can pass 1 for the narrowest inputs; no output has less than no entropy.
  mpfr_set_ui(t.get(), 1, MPFR_RNDN);
  mpfr_min(out.get(), out.get(), t.get(), MPFR_RNDN);
  mpfr_log2(out.get(), out.get(), MPFR_RNDN);
  mpfr_neg(out.get(), out.get(), MPFR_RNDN);
  r.output_entropy = out.ld();
  r.to_n_out = closeness(out, prec, static_cast<long double>(in.n_out));
  r.to_nw = closeness(out, prec, static_cast<long double>(effective_width(in)));
  r.to_h_in = closeness(out, prec, in.h_in);

  if (in.h_prime) {
    r.n_out_bound = kNonVettedShare * static_cast<long double>(in.n_out);
    // Cut toward zero, as the figures are read.
    Big product(64);
    mpfr_set_ld(product.get(), *in.h_prime, MPFR_RNDN);
    mpfr_mul_ui(product.get(), product.get(), in.n_out, MPFR_RNDZ);
    r.h_prime_bound = product.ld();
    r.h_out = std::min({r.output_entropy, r.n_out_bound, r.h_prime_bound});
    r.log2_epsilon = r.to_n_out.log2_epsilon;
    return r;
  }
  r.h_out = r.output_entropy;
  r.log2_epsilon = r.to_n_out.log2_epsilon;
  r.epsilon_shown = r.log2_epsilon < kEpsilonShown;
  r.full_entropy = r.epsilon_shown && in.h_in >= static_cast<long double>(in.n_out + kFullEntropyMargin);
  return r;
}

bool read_figure(const std::string &text, long double &value) {
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  const int mode = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  errno = 0;
  char *end = nullptr;
  const long double v = std::strtold(text.c_str(), &end);
  const bool ok = errno == 0 && *end == '\0' && std::isfinite(v);
  std::fesetround(mode);
  if (ok) value = v;
  return ok;
}

std::string figure_text(long double value) {
  Big v(64);  // a long double's significand, so the value goes in exactly
  mpfr_set_ld(v.get(), value, MPFR_RNDN);
  char text[64];
  mpfr_snprintf(text, sizeof text, "%.22RZg", v.get());
  return text;
}

}  // namespace fipsctl::sp800_90b
