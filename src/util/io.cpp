// SPDX-License-Identifier: Apache-2.0
#include "util/io.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/host.h"

namespace fips {
namespace {

// Whether `root` is the machine's own "/", as on the appliance.
bool is_machine_root(int root) noexcept {
  struct stat mine {
  }, machine{};
  return ::fstat(root, &mine) == 0 && ::stat("/", &machine) == 0 && mine.st_dev == machine.st_dev &&
         mine.st_ino == machine.st_ino;
}

UniqueFd open_root(const char *root) noexcept {
  return UniqueFd(::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// How many times a resolution that raced with a rename is tried; only a
// machine renaming without pause exhausts them.
constexpr int kResolveAttempts = 100;

// How many names a replacement tries before it gives up on finding a free one.
constexpr int kReplacementAttempts = 100;

// A regular file is opened without blocking, and not truncated until it is
// known to be one: a FIFO would hang the open, a device would be cut.
int regular_open_flags(int flags) noexcept { return (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY; }

UniqueFd regular_only(UniqueFd fd, int flags) noexcept {
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  if ((flags & O_TRUNC) != 0 && ::ftruncate(fd.get(), 0) != 0) return UniqueFd();
  if ((flags & O_NONBLOCK) == 0) {
    int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return UniqueFd();
  }
  return fd;
}

// Forces a directory's entries to storage; a descriptor opened only as a path
// cannot be forced there, so the directory is opened anew for it.
bool sync_listing(int dir) noexcept {
  UniqueFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return listing && ::fsync(listing.get()) == 0;
}

}  // namespace

bool write_all(int fd, const void *data, std::size_t size) noexcept {
  const auto *bytes = static_cast<const unsigned char *>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t read_some(int fd, void *buffer, std::size_t size) noexcept {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t read_full(int fd, void *buffer, std::size_t size) noexcept {
  auto *bytes = static_cast<unsigned char *>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = read_some(fd, bytes + done, size - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool read_exact(int fd, void *buffer, std::size_t size) noexcept {
  return read_full(fd, buffer, size) == static_cast<ssize_t>(size);
}

bool is_regular(int fd) noexcept {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

UniqueFd open_in_root(int root, const char *path, int flags, mode_t mode) noexcept {
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  // O_TMPFILE carries the bits of O_DIRECTORY: only the whole of it asks for a mode.
  bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  UniqueFd fd;
  // A rename anywhere on the machine during the resolution of a ".." makes
  // the kernel refuse it with EAGAIN, to be tried again: a log rotated at
  // the wrong moment must not make a file of the unit look unreadable.
  for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
    fd.reset(static_cast<int>(::syscall(SYS_openat2, root, path, &how, sizeof how)));
    if (fd || errno != EAGAIN) break;
  }
  if (!fd && errno == ENOSYS && is_machine_root(root))
    fd.reset(::openat(root, path, flags | O_CLOEXEC, mode));
  return fd;
}

UniqueFd open_fixed(const char *absolute, int flags, mode_t mode) noexcept {
  const char *root = host_root();
  if (absolute == nullptr || absolute[0] != '/' || root == nullptr) {
    errno = EINVAL;
    return UniqueFd();
  }
  if (root[0] == '\0') return UniqueFd(::open(absolute, flags | O_CLOEXEC, mode));
  UniqueFd top = open_root(root);
  if (!top) return top;
  // The path below the root: "/data/etc/x" becomes "data/etc/x", "/" the root itself.
  const char *below = absolute + std::strspn(absolute, "/");
  return open_in_root(top.get(), below[0] != '\0' ? below : ".", flags, mode);
}

UniqueFd open_fixed_regular(const char *absolute, int flags, mode_t mode) noexcept {
  return regular_only(open_fixed(absolute, regular_open_flags(flags), mode), flags);
}

UniqueFd open_regular(const char *path, int flags, mode_t mode) noexcept {
  if (path == nullptr) {
    errno = EINVAL;
    return UniqueFd();
  }
  return regular_only(UniqueFd(::open(path, regular_open_flags(flags) | O_CLOEXEC, mode)), flags);
}

UniqueFd open_fixed_parent(const char *absolute, const char **leaf) noexcept {
  const char *slash = absolute != nullptr ? std::strrchr(absolute, '/') : nullptr;
  if (slash == nullptr || slash[1] == '\0') {
    errno = EINVAL;
    return UniqueFd();
  }
  char parent[PATH_MAX];
  auto length = static_cast<std::size_t>(slash - absolute);
  if (length >= sizeof parent) {
    errno = ENAMETOOLONG;
    return UniqueFd();
  }
  std::memcpy(parent, absolute, length);
  parent[length] = '\0';
  if (length == 0) std::strcpy(parent, "/");
  *leaf = slash + 1;
  return open_fixed(parent, O_PATH | O_DIRECTORY);
}

bool remove_fixed(const char *absolute) noexcept {
  const char *leaf = nullptr;
  UniqueFd dir = open_fixed_parent(absolute, &leaf);
  if (!dir) return errno == ENOENT;
  if (::unlinkat(dir.get(), leaf, 0) != 0) return errno == ENOENT;
  // Gone only once the directory is on storage: a power cut would bring the name back.
  return sync_listing(dir.get());
}

bool rename_fixed(const char *from, const char *to) noexcept {
  const char *from_leaf = nullptr;
  const char *to_leaf = nullptr;
  UniqueFd from_dir = open_fixed_parent(from, &from_leaf);
  UniqueFd to_dir = open_fixed_parent(to, &to_leaf);
  return from_dir && to_dir && ::renameat(from_dir.get(), from_leaf, to_dir.get(), to_leaf) == 0;
}

bool mkdir_fixed(const char *absolute, mode_t mode) noexcept {
  const char *leaf = nullptr;
  UniqueFd dir = open_fixed_parent(absolute, &leaf);
  if (!dir) return false;
  if (::mkdirat(dir.get(), leaf, mode) == 0) return true;
  if (errno != EEXIST) return false;
  // Whatever is there must be a directory on the unit, a link to one included.
  return static_cast<bool>(open_fixed(absolute, O_PATH | O_DIRECTORY));
}

File adopt_file(UniqueFd fd, const char *mode) noexcept {
  if (!fd || mode == nullptr) return File();
  File file(::fdopen(fd.get(), mode));
  if (file) fd.release();
  return file;
}

Dir adopt_dir(UniqueFd fd) noexcept {
  if (!fd) return Dir(nullptr);
  Dir dir(::fdopendir(fd.get()));
  if (dir) fd.release();
  return dir;
}

bool sync_fixed(int fd, const char *absolute) noexcept {
  if (::fsync(fd) != 0) return false;
  const char *leaf = nullptr;
  UniqueFd dir = open_fixed_parent(absolute, &leaf);
  return dir && sync_listing(dir.get());
}

Replacement::Replacement(const char *absolute, mode_t mode) noexcept {
  dir_ = open_fixed_parent(absolute, &leaf_);
  if (!dir_) return;
  // A name of this process's own, never a link or a file left by another
  // writer: O_EXCL refuses anything already there.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kReplacementAttempts; ++attempt) {
    int n = std::snprintf(temp_, sizeof temp_, ".%s.%ld.%u", leaf_, static_cast<long>(::getpid()),
                          counter.fetch_add(1) + 1);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof temp_) {
      errno = ENAMETOOLONG;
      break;
    }
    file_.reset(::openat(dir_.get(), temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file_ || errno != EEXIST) break;
  }
  if (!file_) temp_[0] = '\0';
}

Replacement::~Replacement() { discard(); }

void Replacement::discard() noexcept {
  file_.reset();
  if (temp_[0] != '\0') ::unlinkat(dir_.get(), temp_, 0);
  temp_[0] = '\0';
}

bool Replacement::commit() noexcept {
  if (!file_) return false;
  bool whole = ::fsync(file_.get()) == 0;
  whole = file_.close() == 0 && whole;
  if (!whole || ::renameat(dir_.get(), temp_, dir_.get(), leaf_) != 0) {
    int saved = errno;
    discard();
    errno = saved;
    return false;
  }
  temp_[0] = '\0';
  // The rename itself reaches storage with the directory.
  return sync_listing(dir_.get());
}

}  // namespace fips
