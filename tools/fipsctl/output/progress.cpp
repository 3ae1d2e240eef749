// SPDX-License-Identifier: Apache-2.0
#include "output/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace fipsctl {

// Runs a background thread that redraws one line on standard error each second; the destructor
// stops and joins it, then erases the line if one was drawn. Without a terminal no thread starts,
// so the destructor returns at once.
Progress::Progress(std::string what) : what_(std::move(what)) {
  if (::isatty(STDERR_FILENO) != 1) return;
  ticker_ = std::jthread([this](const std::stop_token &stop) { tick(stop); });
}

Progress::~Progress() {
  if (!ticker_.joinable()) return;
  ticker_.request_stop();
  ticker_.join();
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

void Progress::tick(const std::stop_token &stop) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  for (long seconds = 1;; ++seconds) {
    // The predicate is constantly false, so the wait returns false on timeout and on stop alike;
    // the next check tells them apart.
    if (wake_.wait_until(lock, stop, start + std::chrono::seconds(seconds), [] { return false; })) return;
    if (stop.stop_requested()) return;
    // Work done within a second shows nothing.
    std::fprintf(stderr, "\r\033[K%s... %lds", what_.c_str(), seconds);
    shown_ = true;
    std::fflush(stderr);
  }
}

}  // namespace fipsctl
