// 6.3.8: 128 subpredictors, the d-th predicting the sample d back.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tools/fipsctl/sp800_90b/estimators.h"
#include "tools/fipsctl/sp800_90b/prediction.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr std::size_t kLags = 128;

}  // namespace

// The scoreboard of 6.3.8 without its sequential walk: the winner always holds the
// highest score, so after the hits score, the winner is the hit of the highest new
// score (the longest lag among equals) if that reaches the old winner's score.
// This loop's body vectorizes; the walk over 128 subpredictors would not.
Estimate lag(const Samples &s) {
  const std::vector<std::uint8_t> &x = s.symbols;
  PredictionCounts counts;
  // score[k] is the score of lag kLags - k, so that lags run forward through x.
  std::array<std::uint32_t, kLags> score{};
  std::size_t winner = kLags - 1;  // lag 1
  for (std::size_t i = 1; i < x.size(); ++i) {
    const std::size_t winner_lag = kLags - winner;
    counts.record(winner_lag <= i && x[i - winner_lag] == x[i]);
    const std::uint8_t now = x[i];
    // Lags beyond i give no prediction.
    const std::size_t span = std::min(i, kLags);
    const std::uint8_t *back = x.data() + (i - span);  // back[k] is x[i - (span - k)]
    std::uint32_t *scores = score.data() + (kLags - span);
    std::uint32_t best = 0;
    for (std::size_t k = 0; k < span; ++k) {
      const std::uint32_t hit = back[k] == now ? 1 : 0;
      scores[k] += hit;
      best = std::max(best, hit * scores[k]);
    }
    if (best == 0 || best < score[winner]) continue;
    for (std::size_t k = 0; k < span; ++k) {
      if (back[k] == now && scores[k] == best) {
        winner = kLags - span + k;
        break;
      }
    }
  }
  return prediction_estimate("lag", counts, s.bits);
}

}  // namespace fipsctl::sp800_90b
