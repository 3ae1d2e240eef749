// SPDX-License-Identifier: Apache-2.0
// 6.3.7: four subpredictors, each the most common value of the last w samples
// (w = 63, 255, 1023, 4095), the most recent of tied values.
#include <array>
#include <vector>

#include "sp800_90b/estimators.h"
#include "sp800_90b/prediction.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr std::array<std::size_t, 4> kWindows = {63, 255, 1023, 4095};

// The most common value of a sliding window, kept as samples enter and leave.
class WindowMode {
 public:
  WindowMode(int alphabet) : counts_(static_cast<std::size_t>(alphabet), 0), last_(counts_.size(), 0) {}
  void enter(std::uint8_t v, std::size_t at) {
    ++counts_[v];
    last_[v] = at;
    if (counts_[v] >= counts_[mode_]) mode_ = v;  // v is the most recent: it wins a tie
  }
  void leave(std::uint8_t v) {
    --counts_[v];
    if (v != mode_) return;
    for (std::size_t c = 0; c < counts_.size(); ++c) {
      if (counts_[c] > counts_[mode_] ||
          (counts_[c] == counts_[mode_] && counts_[c] > 0 && last_[c] > last_[mode_]))
        mode_ = static_cast<std::uint8_t>(c);
    }
  }
  std::uint8_t mode() const { return mode_; }

 private:
  std::vector<std::size_t> counts_;
  std::vector<std::size_t> last_;
  std::uint8_t mode_ = 0;
};

}  // namespace

Estimate multi_mcw(const Samples &s) {
  const std::vector<std::uint8_t> &x = s.symbols;
  PredictionCounts counts;
  std::vector<WindowMode> windows(kWindows.size(), WindowMode(s.alphabet()));
  std::vector<int> predicted(kWindows.size(), kNoPrediction);
  Scoreboard board(kWindows.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i > 0) {
      for (std::size_t j = 0; j < kWindows.size(); ++j) {
        windows[j].enter(x[i - 1], i - 1);
        if (i - 1 >= kWindows[j]) windows[j].leave(x[i - 1 - kWindows[j]]);
      }
    }
    if (i < kWindows[0]) continue;
    for (std::size_t j = 0; j < kWindows.size(); ++j)
      predicted[j] = i >= kWindows[j] ? windows[j].mode() : kNoPrediction;
    counts.record(predicted[board.winner()] == x[i]);
    board.update(predicted, x[i]);
  }
  return prediction_estimate("multi_mcw", counts, s.bits);
}

}  // namespace fipsctl::sp800_90b
