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

void Progress::set(std::string done) {
  if (!ticker_.joinable()) return;
  std::lock_guard lock(mutex_);
  done_ = std::move(done);
}

void Progress::tick(const std::stop_token &stop) {
  constexpr auto kRedraw = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  for (auto next = start + kRedraw;; next += kRedraw) {
    if (wake_.wait_until(lock, stop, next, [] { return false; })) return;
    if (stop.stop_requested()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(next - start).count();
    if (done_.empty()) {
      // Work done within a second shows nothing; the seconds change once a second.
      if (seconds == 0 || next - start != std::chrono::seconds(seconds)) continue;
      std::fprintf(stderr, "\r\033[K%s... %llds", what_.c_str(), static_cast<long long>(seconds));
    } else {
      std::fprintf(stderr, "\r\033[K%s... %s", what_.c_str(), done_.c_str());
    }
    shown_ = true;
    std::fflush(stderr);
  }
}

}  // namespace fipsctl
