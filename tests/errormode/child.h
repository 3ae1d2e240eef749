/* SPDX-License-Identifier: Apache-2.0 */
// A forked child for operations that end the process or need a terminal of
// their own. The child sends lines back through a pipe; the parent never
// waits on it longer than a time-out, and a child still running when the
// object goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Child {
 public:
  // The status of a child whose body returned rather than ending the process.
  static constexpr int kBodyReturned = 42;

  // Forks; the child runs `body` with the descriptor to send lines on.
  explicit Child(const std::function<void(int out)> &body);
  ~Child();
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // Sends one line from the child.
  static void send(int out, const std::string &line);

  // Every line the child sent, read until it has closed its end.
  std::vector<std::string> lines(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The status from waitpid, or nothing when the child outlives the time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};
