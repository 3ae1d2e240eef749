/* SPDX-License-Identifier: Apache-2.0 */
// The assessment's one way of running work side by side, and of telling its
// caller how far a long run has come.
#pragma once

#include <cstddef>
#include <functional>

namespace fipsctl::sp800_90b {

// `done` of `total` steps (shuffles, estimators) are through; called from any of
// the run's threads, one call at a time. An empty one is never called.
using ProgressReport = std::function<void(std::size_t done, std::size_t total)>;

// `threads` as asked, or with 0 one per CPU of the affinity and at most `jobs`.
unsigned threads_for(unsigned threads, std::size_t jobs);

// Runs `worker` on `threads` threads, this one among them, and returns once
// every one has returned.
void run_workers(unsigned threads, const std::function<void()> &worker);

}  // namespace fipsctl::sp800_90b
