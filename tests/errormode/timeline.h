/* SPDX-License-Identifier: Apache-2.0 */
// One sequence of what an operation did: the platform's calls in order, with
// a mark put in before the next call each time a watched output (standard
// output, the console) has grown. So writes that are no platform calls take
// their place among the calls.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class Timeline {
 public:
  using Sink = std::function<void(const std::string &)>;
  explicit Timeline(Sink sink) : sink_(std::move(sink)) {}

  // `size` tells how much the output holds now.
  void watch(std::string mark, std::function<long()> size) {
    long now = size();
    watches_.push_back({std::move(mark), std::move(size), now});
  }

  void operator()(const std::string &call) {
    check();
    sink_(call);
  }

  // Marks what grew after the last call.
  void check() {
    for (Watch &w : watches_) {
      long now = w.size();
      if (now == w.last) continue;
      w.last = now;
      sink_(w.mark);
    }
  }

  static long file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  static long fd_size(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }

 private:
  struct Watch {
    std::string mark;
    std::function<long()> size;
    long last;
  };
  Sink sink_;
  std::vector<Watch> watches_;
};
