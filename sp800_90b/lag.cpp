// SPDX-License-Identifier: Apache-2.0
// 6.3.8: 128 subpredictors, the d-th predicting the sample d back.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "sp800_90b/estimators.h"
#include "sp800_90b/prediction.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr std::size_t kLags = 128;
constexpr int kScoreBits = 32;  // a score counts at most 2^32 - 1 hits

// The 128 lags of a bit string as lanes of two words (lane d - 1 for lag d, the
// first word lags 1 to 64), their scores bit-sliced: plane k holds bit k of every
// lane's score. A step then costs some fifty word operations for all 128 lags.
struct Lanes {
  std::uint64_t low = 0, high = 0;
  Lanes operator&(const Lanes &o) const { return {low & o.low, high & o.high}; }
  Lanes operator^(const Lanes &o) const { return {low ^ o.low, high ^ o.high}; }
  bool any() const { return (low | high) != 0; }
  bool has(std::size_t lane) const { return ((lane < 64 ? low >> lane : high >> (lane - 64)) & 1) != 0; }
  // The highest lane set (the longest lag); any() must hold.
  std::size_t top() const {
    return high != 0 ? 127 - static_cast<std::size_t>(std::countl_zero(high))
                     : 63 - static_cast<std::size_t>(std::countl_zero(low));
  }
};

Estimate binary_lag(const Samples &s) {
  const std::vector<std::uint8_t> &x = s.symbols;
  PredictionCounts counts;
  std::array<Lanes, kScoreBits> planes{};
  Lanes history;           // lane d - 1 holds x[i - d]
  Lanes valid;             // the lags that reach back no further than the first sample
  std::size_t winner = 0;  // lane of lag 1
  auto score_of = [&planes](std::size_t lane) {
    std::uint64_t score = 0;
    for (int k = kScoreBits - 1; k >= 0; --k)
      score = score << 1 | (planes[static_cast<std::size_t>(k)].has(lane) ? 1 : 0);
    return score;
  };
  for (std::size_t i = 1; i < x.size(); ++i) {
    // Lag i becomes valid, and x[i - 1] enters the history as lag 1.
    const std::size_t lane = i - 1;
    if (lane < kLags) (lane < 64 ? valid.low : valid.high) |= std::uint64_t{1} << (lane % 64);
    history.high = history.high << 1 | history.low >> 63;
    history.low = history.low << 1 | x[i - 1];
    const Lanes now = x[i] != 0 ? Lanes{~std::uint64_t{0}, ~std::uint64_t{0}} : Lanes{};
    const Lanes hits = (history ^ now ^ Lanes{~std::uint64_t{0}, ~std::uint64_t{0}}) & valid;
    counts.record(hits.has(winner));
    if (!hits.any()) continue;
    Lanes carry = hits;
    for (std::size_t k = 0; k < planes.size() && carry.any(); ++k) {
      const Lanes overflow = planes[k] & carry;
      planes[k] = planes[k] ^ carry;
      carry = overflow;
    }
    // The hits of the highest new score, plane by plane from the top.
    Lanes best = hits;
    for (std::size_t k = planes.size(); k-- > 0;) {
      const Lanes keep = best & planes[k];
      if (keep.any()) best = keep;
    }
    const std::size_t candidate = best.top();
    if (candidate != winner && score_of(candidate) >= score_of(winner)) winner = candidate;
  }
  return prediction_estimate("lag", counts, s.bits);
}

}  // namespace

// The scoreboard of 6.3.8 without its sequential walk: the winner always holds the
// highest score, so after the hits score, the winner is the hit of the highest new
// score (the longest lag among equals) if that reaches the old winner's score.
// This loop's body vectorizes; the walk over 128 subpredictors would not.
Estimate lag(const Samples &s) {
  if (s.binary()) return binary_lag(s);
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
