// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/restart.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "sp800_90b/binomial.h"
#include "sp800_90b/non_iid.h"

namespace fipsctl::sp800_90b {
namespace {

// Judges a restart matrix in two stages: the highest count of one value in a row or column against
// a binomial cutoff, then the estimators over its row-wise and column-wise readings. One
// RestartResult passes through both, and validate comes last because it needs h_rows and
// h_columns.
constexpr double kRestartFalseReject = 0.01;  // for all rows and columns together

// The largest count of one value in each row and each column.
std::size_t most_in_a_line(const Samples &s) {
  std::size_t most = 0;
  std::vector<std::size_t> counts(static_cast<std::size_t>(s.alphabet()));
  // Both passes share the same loop bounds, which works only while kRestartRows equals
  // kRestartColumns.
  for (int by_rows = 0; by_rows < 2; ++by_rows) {
    for (std::size_t line = 0; line < kRestartRows; ++line) {
      std::fill(counts.begin(), counts.end(), 0);
      for (std::size_t k = 0; k < kRestartColumns; ++k) {
        const std::size_t at = by_rows != 0 ? line * kRestartColumns + k : k * kRestartColumns + line;
        most = std::max(most, ++counts[s.symbols[at]]);
      }
    }
  }
  return most;
}

}  // namespace

std::size_t restart_cutoff(double h_initial, double alpha, std::size_t columns) {
  return binomial_upper_cutoff(columns, std::exp2(-h_initial), alpha);
}

RestartResult sanity_check(const Samples &s, double h_initial) {
  RestartResult r;
  r.h_initial = h_initial;
  // Solves 1 - (1 - alpha)^2000 = 0.01, about 5.03e-6; log1p and expm1 keep digits that
  // subtracting from 1 would lose.
  r.alpha =
      -std::expm1(std::log1p(-kRestartFalseReject) / static_cast<double>(kRestartRows + kRestartColumns));
  r.x_cutoff = restart_cutoff(h_initial, r.alpha, kRestartColumns);
  r.x_max = most_in_a_line(s);
  r.sanity_pass = r.x_max < r.x_cutoff;
  return r;
}

Symbols columns_of(const Symbols &rows) {
  Symbols columns(rows.size());
  for (std::size_t row = 0; row < kRestartRows; ++row)
    for (std::size_t col = 0; col < kRestartColumns; ++col)
      columns[col * kRestartRows + row] = rows[row * kRestartColumns + col];
  return columns;
}

void validate(RestartResult &r) {
  r.validation_pass = std::min(r.h_rows, r.h_columns) >= r.h_initial / 2;
  // With h_initial 6, h_rows 4 and h_columns 5, 4 >= 3 passes and entropy is 4; an h_rows of 2.9
  // would give 0.
  r.entropy = r.validation_pass ? std::min({r.h_rows, r.h_columns, r.h_initial}) : 0;
}

RestartResult restart_tests(const Samples &s, double h_initial, unsigned threads,
                            const ProgressReport &progress) {
  RestartResult r = sanity_check(s, h_initial);
  // Stopping here leaves both estimate lists empty and entropy at 0.
  if (!r.sanity_pass) return r;
  const Samples columns{columns_of(s.symbols), s.bits};
  std::tie(r.rows, r.columns) = estimates_of_both(s, columns, threads, progress);
  r.h_rows = least(r.rows, s.bits);
  r.h_columns = least(r.columns, s.bits);
  validate(r);
  return r;
}

}  // namespace fipsctl::sp800_90b
