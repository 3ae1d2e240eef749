// SPDX-License-Identifier: Apache-2.0
#include "tests/support/pause_waker.h"

#include <sys/time.h>

#include "tests/support/recording_platform.h"

namespace rec {
namespace {

constexpr suseconds_t kWakeIntervalUs = 2000;

volatile sig_atomic_t caught = 0;

void on_alarm(int) { caught = caught + 1; }

void arm(suseconds_t interval_us) {
  itimerval timer{};
  timer.it_interval.tv_usec = interval_us;
  timer.it_value.tv_usec = interval_us;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

PauseWaker::PauseWaker(std::string trigger) : chained_(platform().on_call) {
  caught = 0;
  struct sigaction action {};
  action.sa_handler = on_alarm;
  // Restarted calls keep the code under test unaware of the signal; pause()
  // is never restarted, so the wait still ends.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &saved_);
  platform().on_call = [this, trigger = std::move(trigger)](const std::string &call) {
    if (chained_) chained_(call);
    if (call == trigger) arm(kWakeIntervalUs);
  };
}

PauseWaker::~PauseWaker() {
  arm(0);
  sigaction(SIGALRM, &saved_, nullptr);
  platform().on_call = chained_;
}

int PauseWaker::signals() const { return caught; }

}  // namespace rec
