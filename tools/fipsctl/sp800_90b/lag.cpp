// 6.3.8: 128 subpredictors, the d-th predicting the sample d back.
#include <vector>

#include "tools/fipsctl/sp800_90b/estimators.h"
#include "tools/fipsctl/sp800_90b/prediction.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr std::size_t kLags = 128;

}  // namespace

Estimate lag(const Samples &s) {
  const std::vector<std::uint8_t> &x = s.symbols;
  PredictionCounts counts;
  std::vector<int> predicted(kLags, kNoPrediction);
  Scoreboard board(kLags);
  for (std::size_t i = 1; i < x.size(); ++i) {
    for (std::size_t d = 1; d <= kLags; ++d) predicted[d - 1] = d <= i ? x[i - d] : kNoPrediction;
    counts.record(predicted[board.winner()] == x[i]);
    board.update(predicted, x[i]);
  }
  return prediction_estimate("lag", counts, s.bits);
}

}  // namespace fipsctl::sp800_90b
