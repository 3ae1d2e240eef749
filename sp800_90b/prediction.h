/* SPDX-License-Identifier: Apache-2.0 */
// What the four predictor estimators of 6.3.7 to 6.3.10 share: the scoreboard of
// subpredictors and the step from the counts of correct predictions to an estimate.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sp800_90b/samples.h"

namespace fipsctl::sp800_90b {

// A subpredictor that gives no prediction this time.
constexpr int kNoPrediction = -1;

struct PredictionCounts {
  std::size_t predictions = 0;  // N
  std::size_t correct = 0;      // C
  std::size_t longest_run = 0;  // the longest run of correct predictions
  std::size_t run = 0;          // the current run
  void record(bool hit) {
    ++predictions;
    run = hit ? run + 1 : 0;
    correct += hit ? 1 : 0;
    longest_run = run > longest_run ? run : longest_run;
  }
};

// The ensemble predictors' scoreboard: the winner is the subpredictor with the
// highest score, the later one on a tie; it starts with the first.
class Scoreboard {
 public:
  explicit Scoreboard(std::size_t subpredictors) : scores_(subpredictors, 0) {}
  std::size_t winner() const { return winner_; }
  // Scores the subpredictors that predicted `actual`.
  void update(const std::vector<int> &predicted, int actual) {
    for (std::size_t j = 0; j < scores_.size(); ++j) {
      if (predicted[j] != actual) continue;
      if (++scores_[j] >= scores_[winner_]) winner_ = j;
    }
  }

 private:
  std::vector<std::size_t> scores_;
  std::size_t winner_ = 0;
};

// The estimate from the global and local prediction rates of 6.3.7 steps 9 to 11.
Estimate prediction_estimate(std::string name, const PredictionCounts &counts, int bits);

}  // namespace fipsctl::sp800_90b
