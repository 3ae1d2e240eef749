// SPDX-License-Identifier: Apache-2.0
// 6.3.9: sixteen Markov models of orders 1 to 16, each predicting the most
// frequent follower of the last d samples; a model stops learning new
// transitions once it holds 100,000.
#include <array>
#include <vector>

#include "sp800_90b/binary_counts.h"
#include "sp800_90b/estimators.h"
#include "sp800_90b/follower_counts.h"
#include "sp800_90b/prediction.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr std::size_t kOrders = 16;
constexpr std::size_t kMaxEntries = 100000;

// The same on a bit string: every model in arrays, a transition counted where it
// is later predicted from.
Estimate binary_multi_mmc(const Samples &s) {
  const std::vector<std::uint8_t> &x = s.symbols;
  PredictionCounts counts;
  std::vector<std::vector<BitFollowers>> models = bit_follower_tables();
  std::array<std::size_t, kOrders> entries{};
  std::vector<int> predicted(kOrders, kNoPrediction);
  Scoreboard board(kOrders);
  std::uint32_t recent = x.empty() ? 0 : x[0];  // the bits up to x[i - 1], the last lowest
  for (std::size_t i = 2; i < x.size(); ++i) {
    const std::uint32_t before = recent;
    const std::uint8_t follower = x[i - 1];
    recent = recent << 1 | follower;
    for (std::size_t d = 1; d <= kOrders && d + 1 <= i; ++d) {
      BitFollowers &f = models[d - 1][low_bits(before, d)];
      if (f.count[follower] == 0) {
        if (entries[d - 1] >= kMaxEntries) continue;
        ++entries[d - 1];
      }
      ++f.count[follower];
    }
    for (std::size_t d = 1; d <= kOrders; ++d) {
      const BitFollowers &f = models[d - 1][low_bits(recent, d)];
      predicted[d - 1] = d <= i && f.seen() ? f.best() : kNoPrediction;
    }
    counts.record(predicted[board.winner()] == x[i]);
    board.update(predicted, x[i]);
  }
  return prediction_estimate("multi_mmc", counts, s.bits);
}

}  // namespace

Estimate multi_mmc(const Samples &s) {
  if (s.binary()) return binary_multi_mmc(s);
  const std::vector<std::uint8_t> &x = s.symbols;
  const auto bits = static_cast<unsigned>(s.bits);
  PredictionCounts counts;
  std::vector<FollowerCounts> models;
  for (std::size_t d = 1; d <= kOrders; ++d) models.emplace_back(s.bits, d);
  std::vector<int> predicted(kOrders, kNoPrediction);
  // The entry of each model's context ending at the previous sample, found when predicting.
  std::vector<std::uint32_t> previous(kOrders, FollowerCounts::kAbsent);
  Scoreboard board(kOrders);
  Key128 before = 0;  // the samples up to x[i - 2], the last in the low bits
  Key128 recent = 0;  // the samples up to x[i - 1]
  auto context = [bits](Key128 history, std::size_t order) {
    const unsigned width = bits * static_cast<unsigned>(order);
    return width >= 128 ? history : history & ((Key128{1} << width) - 1);
  };
  if (!x.empty()) recent = x[0];
  for (std::size_t i = 2; i < x.size(); ++i) {
    before = recent;
    recent = recent << bits | x[i - 1];
    for (std::size_t d = 1; d <= kOrders && d + 1 <= i; ++d) {
      FollowerCounts &model = models[d - 1];
      std::uint32_t entry = d + 1 == i ? model.find(context(before, d)) : previous[d - 1];
      const std::uint8_t follower = x[i - 1];
      if (entry == FollowerCounts::kAbsent) {
        if (model.pairs() >= kMaxEntries) continue;
        entry = model.add(context(before, d));
      }
      std::uint32_t *count = model.count_of(entry, follower);
      if (count == nullptr) {
        if (model.pairs() >= kMaxEntries) continue;
        count = model.add_pair(entry, follower);
      }
      model.counted(entry, follower, ++*count);
    }
    for (std::size_t d = 1; d <= kOrders; ++d) {
      previous[d - 1] = d <= i ? models[d - 1].find(context(recent, d)) : FollowerCounts::kAbsent;
      predicted[d - 1] = previous[d - 1] == FollowerCounts::kAbsent
                             ? kNoPrediction
                             : models[d - 1].best_follower(previous[d - 1]);
    }
    counts.record(predicted[board.winner()] == x[i]);
    board.update(predicted, x[i]);
  }
  return prediction_estimate("multi_mmc", counts, s.bits);
}

}  // namespace fipsctl::sp800_90b
