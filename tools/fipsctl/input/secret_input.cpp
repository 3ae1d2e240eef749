// SPDX-License-Identifier: Apache-2.0
#include "input/secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string_view>

#include "frame/tool.h"
#include "sim/in_unit.h"
#include "util/io.h"

namespace fipsctl {
namespace {

// The terminal's echo off while the secret is typed, and back on whatever happens.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    struct termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (!active_) return;
    ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    std::cerr << "\n";
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;

 private:
  int fd_;
  struct termios saved_ {};
  bool active_ = false;
};

// Up to `most` + 2 bytes: room for a final line feed and one byte that shows the text is longer.
bool read_bounded(int fd, std::size_t most, fips::Wiped<char[]> &text, bool line) {
  text = fips::Wiped<char[]>(most + 2);
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = fips::read_some(fd, text.data() + got, line ? 1 : text.size() - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (line && text.data()[got - 1] == '\n') break;
  }
  text.shrink(got);
  return true;
}

}  // namespace

bool read_secret(const std::string &source, std::size_t most, fips::Wiped<char[]> &secret) {
  const bool standard_input = source == "-";
  const std::string where = standard_input ? "standard input" : source;
  fips::UniqueFd file;
  int fd = STDIN_FILENO;
  if (!standard_input) {
    file = sim::open_regular_in_unit(source, O_RDONLY);
    if (!file) {
      fail("cannot read " + source + ": " + sim::reason(errno));
      return false;
    }
    fd = file.get();
  }
  bool read = false;
  if (standard_input && ::isatty(fd) == 1) {
    // A typed secret ends with its line; nothing of it is shown.
    std::cerr << "Secret: " << std::flush;
    EchoOff quiet(fd);
    read = read_bounded(fd, most, secret, true);
  } else {
    read = read_bounded(fd, most, secret, false);
  }
  if (!read) {
    fail("cannot read " + where + ": " + sim::reason(errno));
    return false;
  }
  if (secret.size() != 0 && secret.data()[secret.size() - 1] == '\n') secret.shrink(secret.size() - 1);
  const std::string_view text(secret.data(), secret.size());
  // An empty field decodes as no secret at all.
  if (text.empty()) {
    fail("cannot encode " + where + ": the secret is empty");
    return false;
  }
  // The decoded secret ends at its first NUL byte: one inside would come back cut.
  if (text.find('\0') != std::string::npos) {
    fail("cannot encode " + where + ": the secret holds a NUL byte");
    return false;
  }
  if (text.size() > most) {
    fail("cannot encode " + where + ": the secret is longer than the field (--len " + std::to_string(most) +
         ")");
    return false;
  }
  return true;
}

}  // namespace fipsctl
