/* SPDX-License-Identifier: Apache-2.0 */
// MultiMMC in parts that run side by side: its sixteen models are independent
// until the scoreboard, so each order is a job of its own that records where
// it predicted right, and the scoreboard is a cheap pass over those records.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sp800_90b/samples.h"

namespace fipsctl::sp800_90b {

class MultiMmc {
 public:
  static constexpr std::size_t kOrders = 16;

  // `s` must outlive this.
  explicit MultiMmc(const Samples &s);
  // Runs the model of order `d` (1 to kOrders) over the whole sequence. Calls for
  // different orders may run at the same time.
  void run_order(std::size_t d);
  // The estimate; waits until every order has run (on other threads, or before).
  Estimate estimate() const;

 private:
  using Hits = std::vector<std::uint64_t>;  // bit k: the prediction for x[k + 2] was right
  void run_hashed(std::size_t d, Hits &hits) const;
  void run_binary(std::size_t d, Hits &hits) const;

  const Samples &s_;
  std::size_t steps_;
  std::vector<Hits> hits_;  // by order - 1
  std::atomic<std::size_t> orders_run_{0};
};

}  // namespace fipsctl::sp800_90b
