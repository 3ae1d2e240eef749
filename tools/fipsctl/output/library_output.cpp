// SPDX-License-Identifier: Apache-2.0
#include "output/library_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace fipsctl {
namespace {

std::string &failure() {
  static std::string text;
  return text;
}

// From here on the tool's own output is dropped (a stream in error writes nothing,
// and flushes nothing when standard error's lines would flush it), and what is
// held is discarded when the tool ends.
void record(const char *what) {
  if (failure().empty()) failure() = std::string(what) + ": " + std::strerror(errno);
  std::cout.setstate(std::ios::badbit);
}

}  // namespace

LibraryOutputAside::LibraryOutputAside() {
  // Once standard output is not where it belongs, nothing more is let out of it.
  if (!failure().empty()) return;
  // What the tool wrote so far leaves first, to where it belongs.
  std::cout.flush();
  std::fflush(stdout);
  saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) {
    record("cannot keep the library's lines off standard output");
    return;
  }
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    record("cannot keep the library's lines off standard output");
    ::close(saved_);
    saved_ = -1;
  }
}

LibraryOutputAside::~LibraryOutputAside() {
  if (saved_ < 0) return;
  std::cout.flush();
  std::fflush(stdout);
  // Left on standard error, the tool's own output would go there unnoticed.
  if (::dup2(saved_, STDOUT_FILENO) < 0) record("cannot put standard output back after the library's lines");
  ::close(saved_);
}

const std::string &library_output_failure() { return failure(); }

}  // namespace fipsctl
