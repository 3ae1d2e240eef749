// SPDX-License-Identifier: Apache-2.0
#include "util/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/host.h"

namespace fips {
namespace {

// How many times a resolution that raced with a rename is tried; only a
// machine renaming without pause exhausts them.
constexpr int kResolveAttempts = 100;

// How many names a replacement tries before it gives up on finding a free one.
constexpr int kReplacementAttempts = 100;

// The largest piece a whole-file read takes at a time.
constexpr std::size_t kReadPiece = 4096;

bool same_file(const struct stat &a, const struct stat &b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kernel's flags for an open: a regular file or an open that must not
// wait is opened without blocking, and a regular file is not truncated until
// it is known to be one.
int kernel_flags(const OpenHow &how) noexcept {
  int flags = how.flags | O_CLOEXEC;
  // O_PATH takes no other flags but these (openat2 refuses any other).
  if ((flags & O_PATH) == 0) flags |= O_NOCTTY;
  if ((how.options & kNoLinks) != 0) flags |= O_NOFOLLOW;
  if ((how.options & (kNoBlockOpen | kRegularOnly)) != 0) flags |= O_NONBLOCK;
  if ((how.options & kRegularOnly) != 0) flags &= ~O_TRUNC;
  return flags;
}

// `path` resolved with `root` standing for "/".
UniqueFd open_below(int root, const char *path, int flags, mode_t mode) noexcept {
  // The path below the root: "/data/etc/x" becomes "data/etc/x", "/" the root itself.
  const char *below = path + std::strspn(path, "/");
  if (below[0] == '\0' && path[0] != '\0') below = ".";
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(flags);
  // O_TMPFILE carries the bits of O_DIRECTORY: only the whole of it asks for a mode.
  bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  UniqueFd fd;
  // A rename anywhere on the machine during the resolution of a ".." makes
  // the kernel refuse it with EAGAIN, to be tried again: a log rotated at
  // the wrong moment must not make a file of the unit look unreadable.
  for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
    fd.reset(static_cast<int>(::syscall(SYS_openat2, root, below, &how, sizeof how)));
    if (fd || errno != EAGAIN) break;
  }
  if (!fd && errno == ENOSYS && is_machine_root(root)) fd.reset(::openat(root, below, flags, mode));
  return fd;
}

UniqueFd open_fixed(const char *absolute, int flags, mode_t mode) noexcept {
  const char *root = host_root();
  if (absolute[0] != '/' || root == nullptr) {
    errno = EINVAL;
    return UniqueFd();
  }
  if (root[0] == '\0') return UniqueFd(::open(absolute, flags, mode));
  UniqueFd top(::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top) return top;
  return open_below(top.get(), absolute, flags, mode);
}

// The error that refuses a file of this type where only a regular file will
// do; 0 for a regular file.
int not_regular(mode_t mode) noexcept { return S_ISREG(mode) ? 0 : S_ISDIR(mode) ? EISDIR : EINVAL; }

// What makes an open descriptor a regular file as asked, or none.
UniqueFd regular_only(UniqueFd fd, int flags) noexcept {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (const int error = not_regular(st.st_mode); error != 0) {
    errno = error;
    return UniqueFd();
  }
  if ((flags & O_TRUNC) != 0 && ::ftruncate(fd.get(), 0) != 0) return UniqueFd();
  return fd;
}

// The decimal number at `*text` (digits only, at most `limit`), moved past;
// false for none or one beyond the limit. By hand: a signal handler calls it.
bool take_number(const char *&text, unsigned long limit, unsigned long *value) noexcept {
  if (*text < '0' || *text > '9') return false;
  unsigned long number = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const auto digit = static_cast<unsigned long>(*text - '0');
    if (number > (limit - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

// Whether `name` is the new version of `leaf` that Replacement names
// ".<leaf>.<pid>.<count>" (the writer's pid), and the pid in it.
bool temporary_of(const char *name, const char *leaf, pid_t *pid) noexcept {
  const std::size_t length = std::strlen(leaf);
  if (name[0] != '.' || std::strncmp(name + 1, leaf, length) != 0 || name[1 + length] != '.') return false;
  const char *rest = name + length + 2;
  unsigned long number = 0;
  unsigned long count = 0;
  if (!take_number(rest, INT_MAX, &number) || number == 0 || *rest++ != '.' ||
      !take_number(rest, UINT_MAX, &count) || *rest != '\0')
    return false;
  *pid = static_cast<pid_t>(number);
  return true;
}

// Forces a directory's entries to storage; a descriptor opened only as a path
// cannot be forced there, so the directory is opened anew for it.
bool sync_listing(int dir) noexcept {
  UniqueFd listing = open_file(".", {.flags = O_RDONLY | O_DIRECTORY, .at = dir});
  return listing && ::fsync(listing.get()) == 0;
}

}  // namespace

UniqueFd open_file(const char *path, const OpenHow &how) noexcept {
  if (path == nullptr) {
    errno = EINVAL;
    return UniqueFd();
  }
  if ((how.options & (kRegularOnly | kCheckBeforeOpen)) == (kRegularOnly | kCheckBeforeOpen)) {
    // The same resolution, opening nothing but the path. A link there (with
    // kNoLinks) is left to the open, which refuses it.
    UniqueFd seen = open_file(
        path, {.flags = O_PATH, .options = how.options & (kFixedPath | kInRoot | kNoLinks), .at = how.at});
    struct stat st {};
    if (seen) {
      if (::fstat(seen.get(), &st) != 0) return UniqueFd();
      const int error = S_ISLNK(st.st_mode) ? 0 : not_regular(st.st_mode);
      if (error != 0) {
        errno = error;
        return UniqueFd();
      }
    } else if (errno != ENOENT || (how.flags & O_CREAT) == 0) {
      return UniqueFd();
    }
  }
  const int flags = kernel_flags(how);
  UniqueFd fd;
  if ((how.options & kFixedPath) != 0) {
    fd = open_fixed(path, flags, how.mode);
  } else if ((how.options & kInRoot) != 0) {
    fd = open_below(how.at, path, flags, how.mode);
  } else if (how.at == AT_FDCWD) {
    fd.reset(::open(path, flags, how.mode));
  } else {
    fd.reset(::openat(how.at, path, flags, how.mode));
  }
  if (fd && (how.options & kRegularOnly) != 0) fd = regular_only(std::move(fd), how.flags);
  // The flag only kept the open from waiting.
  if (fd && (flags & O_NONBLOCK) != 0 && (how.flags & O_NONBLOCK) == 0 && !set_blocking(fd.get()))
    return UniqueFd();
  return fd;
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
  return open_file(parent, {.flags = O_PATH | O_DIRECTORY, .options = kFixedPath});
}

bool set_blocking(int fd) noexcept {
  int status = ::fcntl(fd, F_GETFL);
  return status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

bool read_all(int fd, std::string &text) noexcept {
  try {
    text.clear();
    char buffer[kReadPiece];
    for (;;) {
      ssize_t n = read_some(fd, buffer, sizeof buffer);
      if (n < 0) return false;
      if (n == 0) return true;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return false;
  }
}

bool is_machine_root(int dir) noexcept {
  struct stat mine {
  }, machine{};
  return ::fstat(dir, &mine) == 0 && ::stat("/", &machine) == 0 && same_file(mine, machine);
}

bool is_machine_root(const char *dir) noexcept {
  struct stat mine {
  }, machine{};
  return dir != nullptr && ::stat(dir, &mine) == 0 && ::stat("/", &machine) == 0 && same_file(mine, machine);
}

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

bool zero_contents(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  static const unsigned char kZeros[1024] = {};
  // Every byte the file held must become a zero; a write that stops short (a
  // full disk under a sparse file) leaves the secret behind.
  for (off_t remaining = st.st_size; remaining > 0;) {
    const std::size_t chunk =
        remaining < static_cast<off_t>(sizeof kZeros) ? static_cast<std::size_t>(remaining) : sizeof kZeros;
    if (!write_all(fd, kZeros, chunk)) return false;
    remaining -= static_cast<off_t>(chunk);
  }
  return ::fsync(fd) == 0;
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

bool remove_fixed(const char *absolute) noexcept {
  const char *leaf = nullptr;
  UniqueFd dir = open_fixed_parent(absolute, &leaf);
  if (!dir) return errno == ENOENT;
  if (::unlinkat(dir.get(), leaf, 0) != 0) return errno == ENOENT;
  // Gone only once the directory is on storage: a power cut would bring the name back.
  return sync_listing(dir.get());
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

bool Replacement::copy_name(char (&to)[NAME_MAX + 1], const char *name) noexcept {
  if (name == nullptr) {
    errno = EINVAL;
    return false;
  }
  const std::size_t length = std::strlen(name);
  if (length >= sizeof to) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(to, name, length + 1);
  return true;
}

bool remove_temporaries(int listing, const char *leaf, TemporariesOf whose, Wipe wipe) noexcept {
  const int saved = errno;
  const pid_t self = ::getpid();
  bool removed = leaf != nullptr;
  // From the first entry, whoever read the listing before.
  if (removed && ::lseek(listing, 0, SEEK_SET) == 0) {
    alignas(dirent64) char entries[4096];
    for (ssize_t n; (n = ::getdents64(listing, entries, sizeof entries)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
        at += entry->d_reclen;
        pid_t pid = 0;
        if (!temporary_of(entry->d_name, leaf, &pid)) continue;
        // Signal 0 only asks whether the process is there; EPERM means it is.
        const bool gone = pid != self && ::kill(pid, 0) != 0 && errno == ESRCH;
        if (whose == TemporariesOf::kThisProcess ? pid != self : !gone) continue;
        // Removed even when the wipe failed: at least the name no longer leads to it.
        if (wipe != nullptr && !wipe(listing, entry->d_name)) removed = false;
        if (::unlinkat(listing, entry->d_name, 0) != 0 && errno != ENOENT) removed = false;
      }
    }
  }
  errno = saved;
  return removed;
}

namespace {

// Whether what is at `leaf` in `dir` is a regular file or nothing, errno set as
// kRegularOnly sets it when it is not.
bool regular_or_none(int dir, const char *leaf) noexcept {
  struct stat st {};
  if (::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return false;
}

}  // namespace

Replacement::Replacement(const char *absolute, mode_t mode, Existing existing, Wipe wipe) noexcept
    : wipe_(wipe) {
  const char *leaf = nullptr;
  own_dir_ = open_fixed_parent(absolute, &leaf);
  dir_ = own_dir_.get();
  if (!own_dir_ || !copy_name(leaf_, leaf)) return;
  if (existing == Existing::kRegularOnly && !regular_or_none(dir_, leaf_)) return;
  // A writer killed between making its new version and the rename left it
  // here for good; nothing else ever removes it.
  if (UniqueFd listing = open_file(".", {.flags = O_RDONLY | O_DIRECTORY, .at = dir_}))
    remove_temporaries(listing.get(), leaf_, TemporariesOf::kGoneProcesses, wipe_);
  // A name of this process's own, never a link or a file left by another
  // writer: O_EXCL refuses anything already there. temporary_of() reads it.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kReplacementAttempts; ++attempt) {
    int n = std::snprintf(temp_, sizeof temp_, ".%s.%ld.%u", leaf_, static_cast<long>(::getpid()),
                          counter.fetch_add(1) + 1);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof temp_) {
      errno = ENAMETOOLONG;
      break;
    }
    file_ = open_file(temp_,
                      {.flags = O_WRONLY | O_CREAT | O_EXCL, .mode = mode, .options = kNoLinks, .at = dir_});
    if (file_ || errno != EEXIST) break;
  }
  if (!file_) temp_[0] = '\0';
}

Replacement::Replacement(int dir, const char *leaf, const char *temp, mode_t mode,
                         DirectorySync sync) noexcept
    : dir_(dir), sync_(sync) {
  char temp_name[NAME_MAX + 1];
  if (!copy_name(leaf_, leaf) || !copy_name(temp_name, temp)) return;
  if (::unlinkat(dir_, temp_name, 0) != 0 && errno != ENOENT) return;
  file_ = open_file(temp_name,
                    {.flags = O_WRONLY | O_CREAT | O_EXCL, .mode = mode, .options = kNoLinks, .at = dir_});
  if (file_) std::memcpy(temp_, temp_name, sizeof temp_);
}

Replacement::~Replacement() { discard(); }

// Keeps errno: the failure that led here is the one to report.
void Replacement::discard() noexcept {
  const int saved = errno;
  file_.reset();
  if (temp_[0] != '\0') {
    if (wipe_ != nullptr) wipe_(dir_, temp_);
    ::unlinkat(dir_, temp_, 0);
  }
  temp_[0] = '\0';
  errno = saved;
}

bool Replacement::keep_mode() noexcept {
  struct stat st {};
  if (!file_) return false;
  if (::fstatat(dir_, leaf_, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return !S_ISREG(st.st_mode) || ::fchmod(file_.get(), st.st_mode & 07777) == 0;
}

bool Replacement::commit() noexcept {
  failed_at_rename_ = false;
  if (!file_) return false;
  bool whole = ::fsync(file_.get()) == 0;
  whole = file_.close() == 0 && whole;
  // A secret's old version, held open across the rename, which would otherwise hand
  // its blocks back to the file system with the secret still on them.
  UniqueFd old;
  if (whole && wipe_ != nullptr)
    old = open_file(leaf_, {.flags = O_WRONLY | O_NONBLOCK, .options = kNoLinks | kRegularOnly, .at = dir_});
  if (!whole || ::renameat(dir_, temp_, dir_, leaf_) != 0) {
    failed_at_rename_ = whole;
    discard();
    return false;
  }
  temp_[0] = '\0';
  // The rename itself reaches storage with the directory.
  failed_at_rename_ = sync_ == DirectorySync::kAfterRename && !sync_listing(dir_);
  // Zeroed only once the new version is known to stay (a power cut before the sync
  // may bring the old name back) and no name leads to the old one any more.
  struct stat st {};
  const int saved = errno;
  if (old && !failed_at_rename_ && ::fstat(old.get(), &st) == 0 && st.st_nlink == 0) zero_contents(old.get());
  errno = saved;
  return !failed_at_rename_;
}

}  // namespace fips
