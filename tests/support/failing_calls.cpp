// SPDX-License-Identifier: Apache-2.0
#include "tests/support/failing_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdlib>

namespace {

// There is one slot: a FailingCall made while another lives takes its place, and the destructor of
// either empties it.
std::atomic<FailingCall *> armed{nullptr};

// The file a descriptor stands for, as the kernel names it.
std::string target_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = ::readlink(link, target, sizeof target);
  // readlink does not terminate the text it writes, so the string is built from the returned
  // length. A failure gives an empty name.
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Whether the armed failure takes this call; errno is set when it does. An
// armed change is made here and the call goes on.
bool take(FailingCall::Call call, const char *path) {
  // The order matters: fails() counts a matching call, and only the chosen one reaches change().
  // If a change is armed it runs there and false lets the real call proceed; otherwise errno is
  // set for the wrapper to return -1.
  FailingCall *failing = armed.load();
  if (failing == nullptr || path == nullptr || !failing->fails(call, path) || failing->change()) return false;
  errno = failing->error();
  return true;
}

bool take_fd(FailingCall::Call call, int fd) {
  return armed.load() != nullptr && take(call, target_of(fd).c_str());
}

// The path an openat names: as given when absolute or relative to the working
// directory, else below the directory its descriptor stands for.
bool take_at(int dir, const char *path) {
  // With nothing armed, this returns before the descriptor is looked up.
  if (armed.load() == nullptr || path == nullptr) return false;
  if (path[0] == '/' || dir == AT_FDCWD) return take(FailingCall::kOpenat, path);
  return take(FailingCall::kOpenat, (target_of(dir) + "/" + path).c_str());
}

// The mode an open or openat is given, when its flags say there is one.
mode_t mode_of(int flags, va_list args) {
  // O_TMPFILE consists of several bits, one shared with O_DIRECTORY, so all of them must be
  // compared. Reading the argument when the caller passed none would be undefined.
  bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return creates ? static_cast<mode_t>(va_arg(args, unsigned int)) : 0;
}

// Finds the next definition of the name after this object in the search order, the real function.
// Calling it by its plain name would enter the wrapper again.
template <typename F>
F next(const char *name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

FailingCall::FailingCall(Call call, std::string path, int error, int nth)
    : call_(call), path_(std::move(path)), error_(error), nth_(nth) {
  armed.store(this);
}

FailingCall::FailingCall(Call call, std::string path, std::function<void()> before, int nth)
    : call_(call), path_(std::move(path)), error_(0), before_(std::move(before)), nth_(nth) {
  // The error of 0 is not used on this path, since change() returns true before take() would read
  // it.
  armed.store(this);
}

bool FailingCall::change() {
  if (!before_) return false;
  before_();
  return true;
}

FailingCall::~FailingCall() { armed.store(nullptr); }

// Counts only calls that match both kind and path. With nth 2, the first match passes, the second
// is taken and the third passes again, because the count must equal nth exactly.
bool FailingCall::fails(Call call, const std::string &path) {
  if (call != call_) return false;
  // A trailing star turns the rest into a prefix, so a lone star matches every path.
  const bool prefix = !path_.empty() && path_.back() == '*';
  if (prefix ? !path.starts_with(path_.substr(0, path_.size() - 1)) : path != path_) return false;
  return ++seen_ == nth_;
}

bool FailingCall::killed_at(Call call, const std::string &path, int nth, const std::function<void()> &body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const std::function<void()> die = [] { ::raise(SIGKILL); };
    // Armed after the fork, so only the child's copy of the slot changes; it replaces whatever the
    // child inherited from the parent.
    FailingCall kill(call, path, die, nth);
    body();
    // Leaves without running exit handlers or static destructors, which belong to the parent's
    // test run. The normal exit makes the parent return false.
    std::_Exit(0);
  }
  int status = 0;
  // A failed fork is caught first, so waitpid is not called with -1, which would wait for any
  // child.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

extern "C" {

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  if (take(FailingCall::kOpen, path)) return -1;
  // Looked up once, on the first call that gets this far. The mode is passed on even when it is 0,
  // as the real function reads it only for flags that create a file.
  static auto real = next<int (*)(const char *, int, ...)>("open");
  return real(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  if (take_at(dir, path)) return -1;
  static auto real = next<int (*)(int, const char *, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int fstat(int fd, struct stat *st) {
  if (take_fd(FailingCall::kFstat, fd)) return -1;
  static auto real = next<int (*)(int, struct stat *)>("fstat");
  return real(fd, st);
}

ssize_t read(int fd, void *buffer, size_t size) {
  if (take_fd(FailingCall::kRead, fd)) return -1;
  static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
  return real(fd, buffer, size);
}

ssize_t write(int fd, const void *buffer, size_t size) {
  if (take_fd(FailingCall::kWrite, fd)) return -1;
  static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
  return real(fd, buffer, size);
}

int fsync(int fd) {
  if (take_fd(FailingCall::kFsync, fd)) return -1;
  static auto real = next<int (*)(int)>("fsync");
  return real(fd);
}

int renameat(int old_dir, const char *old_name, int new_dir, const char *new_name) {
  if (armed.load() != nullptr && new_name != nullptr) {
    // The call is judged by its new name, built as for openat: v.tmp renamed to v in a descriptor
    // for /d is matched as /d/v.
    std::string named =
        new_name[0] == '/' || new_dir == AT_FDCWD ? new_name : target_of(new_dir) + "/" + new_name;
    if (take(FailingCall::kRenameat, named.c_str())) return -1;
  }
  static auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
  return real(old_dir, old_name, new_dir, new_name);
}

int close(int fd) {
  // The name must be resolved before the real close, after which the descriptor no longer leads to
  // the file.
  const bool fails = take_fd(FailingCall::kClose, fd);
  // Kept because the real close may overwrite the errno that take() set.
  const int error = errno;
  static auto real = next<int (*)(int)>("close");
  const int result = real(fd);
  if (!fails) return result;
  errno = error;
  return -1;
}

}  // extern "C"
