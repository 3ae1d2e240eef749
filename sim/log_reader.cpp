// SPDX-License-Identifier: Apache-2.0
#include "sim/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "sim/in_unit.h"
#include "sim/sim.h"

namespace sim {
namespace {

constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

// One pread, repeated while it is interrupted.
ssize_t read_at(int fd, char *buffer, std::size_t size, off_t at) {
  ssize_t n = 0;
  do n = ::pread(fd, buffer, size, at);
  while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

LogReader::LogReader(const std::string &relative) : relative_(relative) {
  fd_ = open_regular_in_unit(relative, O_RDONLY | O_NOFOLLOW);
  if (!fd_ && errno != ENOENT) failed(errno);
}

bool LogReader::failed(int error) {
  record_failure("cannot read " + unit_path(relative_), error);
  fd_.reset();
  return false;
}

off_t LogReader::end() const {
  struct stat st {};
  return fd_ && ::fstat(fd_.get(), &st) == 0 ? st.st_size : 0;
}

off_t LogReader::start_of_last(std::size_t count) {
  const off_t size_now = end();
  if (count == 0 || size_now == 0) return size_now;
  std::vector<char> block(kBlockSize);
  for (off_t at = size_now; at > 0;) {
    const auto size = static_cast<std::size_t>(std::min<off_t>(at, static_cast<off_t>(kBlockSize)));
    const off_t start = at - static_cast<off_t>(size);
    const ssize_t n = read_at(fd_.get(), block.data(), size, start);
    if (n < 0) {
      failed(errno);
      return 0;
    }
    // A log cut short meanwhile: what is left of it is read from its start.
    if (static_cast<std::size_t>(n) != size) return 0;
    for (std::size_t i = size; i-- > 0;) {
      const off_t newline = start + static_cast<off_t>(i);
      // The newline that ends the log's last line starts no line of its own.
      if (block[i] == '\n' && newline != size_now - 1 && --count == 0) return newline + 1;
    }
    at = start;
  }
  return 0;
}

bool LogReader::each_line(off_t from, const std::function<void(const std::string &)> &line) {
  if (!fd_) return true;
  std::vector<char> block(kBlockSize);
  std::string current;
  for (off_t at = from;;) {
    const ssize_t n = read_at(fd_.get(), block.data(), block.size(), at);
    if (n < 0) return failed(errno);
    if (n == 0) break;
    at += n;
    for (const char *c = block.data(), *stop = c + n; c != stop;) {
      const char *newline = std::find(c, stop, '\n');
      // What an overlong line holds beyond the limit is dropped.
      const auto size = static_cast<std::size_t>(newline - c);
      current.append(c, std::min(size, kMaxLogLine - current.size()));
      if (newline == stop) break;
      line(current);
      current.clear();
      c = newline + 1;
    }
  }
  // A last line not yet ended by its newline is a line too.
  if (!current.empty()) line(current);
  return true;
}

}  // namespace sim
