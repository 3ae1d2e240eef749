/* SPDX-License-Identifier: Apache-2.0 */
// The restart tests of SP 800-90B 3.1.4 on a restart data set: R rows of C
// samples, each row the first samples after a fresh start of the source.
#pragma once

#include <vector>

#include "sp800_90b/samples.h"
#include "sp800_90b/threads.h"

namespace fipsctl::sp800_90b {

constexpr std::size_t kRestartRows = 1000;
constexpr std::size_t kRestartColumns = 1000;

struct RestartResult {
  double h_initial = 0;  // H_I, the entropy claimed from the sequential data
  double alpha = 0;      // the false-reject rate of one row or column
  std::size_t x_cutoff = 0;
  std::size_t x_max = 0;  // the most times one value comes in a row or a column
  bool sanity_pass = false;
  std::vector<Estimate> rows;     // the estimators over the rows, read one after the other
  std::vector<Estimate> columns;  // over the columns
  double h_rows = 0;
  double h_columns = 0;
  bool validation_pass = false;  // min(H_r, H_c) >= H_I / 2
  double entropy = 0;            // min(H_r, H_c, H_I); 0 when a test fails
};

// `s` holds the rows one after the other: kRestartRows x kRestartColumns samples.
// `progress` hears of each job done over the rows and the columns together.
RestartResult restart_tests(const Samples &s, double h_initial, unsigned threads = 0,
                            const ProgressReport &progress = {});

// The sanity check alone: alpha, X_cutoff, X_max and whether X_max < X_cutoff
// (the fields of RestartResult it fills).
RestartResult sanity_check(const Samples &s, double h_initial);

// The data set read column by column (the columns data set), from one read row by row.
Symbols columns_of(const Symbols &rows);

// The validation test on H_r and H_c against H_I: validation_pass and entropy,
// from the other fields.
void validate(RestartResult &r);

// The sanity check's cutoff: the least x with P(Binomial(columns, 2^-h) >= x) <= alpha.
std::size_t restart_cutoff(double h_initial, double alpha, std::size_t columns);

}  // namespace fipsctl::sp800_90b
