/* SPDX-License-Identifier: Apache-2.0 */
// The entropy of a conditioning component's output (SP 800-90B 3.1.5): from n_in
// input bits holding h_in bits of entropy, a function of narrowest width nw gives
// n_out bits. Computed with MPFR at 2 x n_in bits, so that 2^n_in and the terms
// beside it keep every bit; the figures are then given as long double, the
// precision the laboratory's tools print them in.
#pragma once

#include <optional>
#include <string>

namespace fipsctl::sp800_90b {

struct ConditioningInput {
  unsigned long n_in = 0;
  unsigned long n_out = 0;
  unsigned long nw = 0;
  long double h_in = 0;
  // h', the entropy per bit of the conditioned data set, for a function that
  // is not vetted; empty for a vetted one.
  std::optional<long double> h_prime;
};

// The narrowest width the calculation takes: nw, and never more than n_in (a
// function cannot be wider inside than all its input).
unsigned long effective_width(const ConditioningInput &in);

// What is wrong with the input, in one sentence ("h_in must be less than or equal
// to 512."); empty when nothing is.
std::string conditioning_problem(const ConditioningInput &in);

// How close the output entropy comes to a bound: the output rounds to the bound
// itself, and log2 of (bound - output) / bound.
struct Closeness {
  bool close = false;
  long double log2_epsilon = 0;
};

struct ConditioningResult {
  unsigned long precision = 0;  // bits MPFR computed with
  long double output_entropy = 0;
  Closeness to_n_out, to_nw, to_h_in;
  // Non-vetted only: the two other bounds of h_out.
  long double n_out_bound = 0;    // 0.999 x n_out
  long double h_prime_bound = 0;  // h' x n_out
  long double h_out = 0;
  // log2 of (n_out - h_out) / n_out, and whether the output has full entropy:
  // epsilon small, and at least 64 bits of entropy more in than out.
  long double log2_epsilon = 0;
  bool epsilon_shown = false;  // epsilon below 2^-10, where it says something
  bool full_entropy = false;
};

// `in` must have no problem.
ConditioningResult condition(const ConditioningInput &in);

// A number as the laboratory's tools read and print these figures: read with
// rounding toward zero (false when `text` is not a finite number), and shown
// in 22 significant digits cut toward zero ("255.7439999999999999946").
bool read_figure(const std::string &text, long double &value);
std::string figure_text(long double value);

}  // namespace fipsctl::sp800_90b
