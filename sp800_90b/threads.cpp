// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/threads.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "sp800_90b/cpu_budget.h"

namespace fipsctl::sp800_90b {

// Chooses a thread count and runs one shared worker on that many threads.
unsigned threads_for(unsigned threads, std::size_t jobs) {
  if (threads != 0) return threads;
  return std::max(1u, std::min<unsigned>(affinity_cpus(), static_cast<unsigned>(jobs)));
}

void run_workers(unsigned threads, const std::function<void()> &worker) {
  // Destroying the pool joins its threads; the caller is the remaining worker, so t starts at 1.
  std::vector<std::jthread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
}

}  // namespace fipsctl::sp800_90b
