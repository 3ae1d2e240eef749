// SPDX-License-Identifier: Apache-2.0
// 6.3.9: sixteen Markov models of orders 1 to 16, each predicting the most
// frequent follower of the last d samples; a model stops learning new
// transitions once it holds 100,000.
#include "sp800_90b/multi_mmc.h"

#include <array>
#include <utility>

#include "sp800_90b/binary_counts.h"
#include "sp800_90b/estimators.h"
#include "sp800_90b/follower_counts.h"
#include "sp800_90b/prediction.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr std::size_t kMaxEntries = 100000;

// Sets bit `k` of a record of hits as the steps go, a word at a time.
class HitWriter {
 public:
  explicit HitWriter(std::vector<std::uint64_t> &hits) : hits_(hits) {}
  void put(std::size_t k, bool hit) {
    word_ |= std::uint64_t{hit} << (k % 64);
    if (k % 64 == 63) hits_[k / 64] = std::exchange(word_, 0);
  }
  void finish(std::size_t steps) {
    if (steps % 64 != 0) hits_[steps / 64] = word_;
  }

 private:
  std::vector<std::uint64_t> &hits_;
  std::uint64_t word_ = 0;
};

}  // namespace

MultiMmc::MultiMmc(const Samples &s)
    : s_(s), steps_(s.symbols.size() > 2 ? s.symbols.size() - 2 : 0), hits_(kOrders) {}

void MultiMmc::run_order(std::size_t d) {
  Hits &hits = hits_[d - 1];
  hits.assign((steps_ + 63) / 64, 0);
  if (s_.binary()) {
    run_binary(d, hits);
  } else {
    run_hashed(d, hits);
  }
  orders_run_.fetch_add(1, std::memory_order_release);
  orders_run_.notify_all();
}

// On a bit string the model is an array by context; the entry predicted from at
// one step is the one that learns the next sample at the next.
void MultiMmc::run_binary(std::size_t d, Hits &hits) const {
  const std::vector<std::uint8_t> &x = s_.symbols;
  std::vector<BitFollowers> model(std::size_t{1} << d);
  std::size_t entries = 0;
  HitWriter out(hits);
  std::uint32_t recent = x.empty() ? 0 : x[0];  // the bits up to x[i - 1], the last lowest
  BitFollowers *last = nullptr;                 // the entry of the context ending at x[i - 2]
  for (std::size_t i = 2; i < x.size(); ++i) {
    const std::uint8_t follower = x[i - 1];
    recent = recent << 1 | follower;
    if (d + 1 <= i) {
      if (last == nullptr) last = &model[low_bits(recent >> 1, d)];
      if (last->count[follower] != 0 || entries < kMaxEntries) {
        entries += last->count[follower] == 0 ? 1 : 0;
        ++last->count[follower];
      }
    }
    bool hit = false;
    if (d <= i) {
      last = &model[low_bits(recent, d)];
      hit = last->seen() && last->best() == x[i];
    }
    out.put(i - 2, hit);
  }
  out.finish(steps_);
}

void MultiMmc::run_hashed(std::size_t d, Hits &hits) const {
  const std::vector<std::uint8_t> &x = s_.symbols;
  const auto bits = static_cast<unsigned>(s_.bits);
  const unsigned width = bits * static_cast<unsigned>(d);
  auto context = [width](Key128 history) {
    return width >= 128 ? history : history & ((Key128{1} << width) - 1);
  };
  FollowerCounts model(s_.bits, d);
  HitWriter out(hits);
  // The entry of the context ending at the previous sample, found when predicting.
  std::uint32_t previous = FollowerCounts::kAbsent;
  Key128 before = 0;  // the samples up to x[i - 2], the last in the low bits
  Key128 recent = x.empty() ? 0 : x[0];
  for (std::size_t i = 2; i < x.size(); ++i) {
    before = recent;
    recent = recent << bits | x[i - 1];
    if (d + 1 <= i) {
      std::uint32_t entry = d + 1 == i ? model.find(context(before)) : previous;
      const std::uint8_t follower = x[i - 1];
      bool learn = true;
      if (entry == FollowerCounts::kAbsent) {
        learn = model.pairs() < kMaxEntries;
        if (learn) entry = model.add(context(before));
      }
      if (learn) {
        std::uint32_t *count = model.count_of(entry, follower);
        if (count == nullptr && model.pairs() < kMaxEntries) count = model.add_pair(entry, follower);
        if (count != nullptr) model.counted(entry, follower, ++*count);
      }
    }
    bool hit = false;
    if (d <= i) {
      previous = model.find(context(recent));
      hit = previous != FollowerCounts::kAbsent && model.best_follower(previous) == x[i];
    }
    out.put(i - 2, hit);
  }
  out.finish(steps_);
}

Estimate MultiMmc::estimate() const {
  for (std::size_t run = orders_run_.load(std::memory_order_acquire); run < kOrders;
       run = orders_run_.load(std::memory_order_acquire))
    orders_run_.wait(run, std::memory_order_acquire);
  PredictionCounts counts;
  Scoreboard board(kOrders);
  std::array<std::uint64_t, kOrders> words{};
  for (std::size_t k = 0; k < steps_; ++k) {
    if (k % 64 == 0)
      for (std::size_t d = 0; d < kOrders; ++d) words[d] = hits_[d][k / 64];
    std::uint32_t mask = 0;
    for (std::size_t d = 0; d < kOrders; ++d) {
      mask |= static_cast<std::uint32_t>(words[d] & 1) << d;
      words[d] >>= 1;
    }
    counts.record(((mask >> board.winner()) & 1) != 0);
    board.update_hits(mask);
  }
  return prediction_estimate("multi_mmc", counts, s_.bits);
}

Estimate multi_mmc(const Samples &s) {
  MultiMmc m(s);
  for (std::size_t d = 1; d <= MultiMmc::kOrders; ++d) m.run_order(d);
  return m.estimate();
}

}  // namespace fipsctl::sp800_90b
