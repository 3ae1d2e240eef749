#include "sim/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sim {
namespace {

// An open file held under an exclusive lock until it is closed.
class LockedFd {
 public:
  LockedFd(const std::string &path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) return;
    int locked;
    while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // Working on without the lock could lose another process's change.
    if (locked != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFd() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  LockedFd(const LockedFd &) = delete;
  LockedFd &operator=(const LockedFd &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool write_all(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(const std::string &path, std::string &text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return n == 0;
}

// The new text goes to a file beside the old one and then takes its name, so a
// write that fails or a process that dies halfway leaves the old state whole.
bool replace(const std::string &path, const std::string &text) {
  const std::string next = path + ".new";
  int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = write_all(fd, text);
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(next.c_str(), path.c_str()) != 0) {
    ::unlink(next.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool with_locked_file(const std::string &path, const std::function<void(std::string &)> &change) {
  // The lock is on a file of its own: the state file itself is replaced by each change.
  LockedFd lock(path + ".lock", O_RDWR | O_CREAT);
  if (lock.get() < 0) return false;
  std::string text;
  if (!read_all(path, text)) return false;
  std::string before = text;
  change(text);
  return text == before || replace(path, text);
}

void append_line(const std::string &path, const std::string &line) {
  LockedFd fd(path, O_WRONLY | O_CREAT | O_APPEND);
  if (fd.get() >= 0) write_all(fd.get(), line + "\n");
}

}  // namespace sim
