// SPDX-License-Identifier: Apache-2.0
#include "tests/errormode/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

// Runs a function in a forked process and collects its output and exit status under time limits.
// The child writes lines to a pipe, which the parent reads until end of file or the deadline. If
// the pipe or the fork fails, both members stay or become -1, so reading gives no lines and
// waiting gives no status.
Child::Child(const std::function<void(int out)> &body) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // Nothing buffered in the parent may be written twice by the child's exit.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(kBodyReturned);
  }
  // The parent's copy of the write end must go, or reading would never see end of file after the
  // child exits.
  close(fds[1]);
  in_ = fds[0];
  if (pid_ < 0) {
    close(in_);
    in_ = -1;
  }
}

Child::~Child() {
  if (pid_ > 0 && !wait(std::chrono::milliseconds(0))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
}

void Child::send(int out, const std::string &line) {
  std::string text = line + "\n";
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(out, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::string> Child::lines(std::chrono::milliseconds timeout) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (in_ >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{in_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = read(in_, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  std::vector<std::string> result;
  // Only text ended by a newline counts; an unfinished last line is dropped.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the number may be reused by the system, so it is forgotten: the destructor
      // then sends no signal and a later wait returns nothing.
      pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
