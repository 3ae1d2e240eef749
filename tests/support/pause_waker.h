/* SPDX-License-Identifier: Apache-2.0 */
// Ends a pause() that the code under test enters, such as the error mode's
// final wait. From the recorded call `trigger` on, a caught SIGALRM arrives
// every few milliseconds until the waker is gone, so the wait ends even when
// the first signal comes before pause() is reached: no test can hang in it.
#pragma once

#include <signal.h>

#include <functional>
#include <string>

namespace rec {

class PauseWaker {
 public:
  // Chains whatever on_call the platform has at construction.
  explicit PauseWaker(std::string trigger = "sys_shutdown");
  ~PauseWaker();  // disarms the timer, restores SIGALRM and on_call
  PauseWaker(const PauseWaker &) = delete;
  PauseWaker &operator=(const PauseWaker &) = delete;

  // Signals caught since construction.
  int signals() const;

 private:
  struct sigaction saved_ = {};
  std::function<void(const std::string &)> chained_;
};

}  // namespace rec
