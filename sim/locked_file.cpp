#include "sim/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sim {
namespace {

class LockedFd {
 public:
  LockedFd(const std::string &path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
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
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool with_locked_file(const std::string &path, const std::function<void(std::string &)> &change) {
  LockedFd fd(path, O_RDWR | O_CREAT);
  if (fd.get() < 0) return false;
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  std::string before = text;
  change(text);
  if (text == before) return true;
  return ::ftruncate(fd.get(), 0) == 0 && ::lseek(fd.get(), 0, SEEK_SET) == 0 && write_all(fd.get(), text);
}

void append_line(const std::string &path, const std::string &line) {
  LockedFd fd(path, O_WRONLY | O_CREAT | O_APPEND);
  if (fd.get() >= 0) write_all(fd.get(), line + "\n");
}

}  // namespace sim
