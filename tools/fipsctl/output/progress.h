/* SPDX-License-Identifier: Apache-2.0 */
// The one line on the terminal while long work runs (a wait for the entropy
// token, the digest of a large tree, the power-up tests, a collection, the
// SP 800-90B tracks): what runs and for how long, counted each second from the
// first, or, for work that counts its steps, how far it has come, redrawn a few
// times a second; taken away when the work ends. Off a terminal, nothing.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace fipsctl {

class Progress {
 public:
  explicit Progress(std::string what);
  ~Progress();
  // How far the work has come ("12800 of 1000000"), shown in place of the
  // seconds from now on; from any thread.
  void set(std::string done);
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

 private:
  void tick(const std::stop_token &stop);

  std::string what_;
  std::string done_;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool shown_ = false;   // written by the ticker, read once it is joined
  std::jthread ticker_;  // last: stopped and joined before the members it uses go
};

}  // namespace fipsctl
