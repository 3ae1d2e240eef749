#include "util/io.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// The platform's root, or null on the appliance, where fixed paths are used as they are.
const char *unit_root() noexcept {
  const char *root = host_root();
  return root != nullptr && root[0] != '\0' ? root : nullptr;
}

UniqueFd open_root(const char *root) noexcept {
  return UniqueFd(::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC));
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

bool is_regular(int fd) noexcept {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

UniqueFd open_in_root(int root, const char *path, int flags, mode_t mode) noexcept {
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, root, path, &how, sizeof how)));
  if (!fd && errno == ENOSYS && is_machine_root(root))
    fd.reset(::openat(root, path, flags | O_CLOEXEC, mode));
  return fd;
}

UniqueFd open_fixed(const char *absolute, int flags, mode_t mode) noexcept {
  if (absolute == nullptr || absolute[0] != '/') {
    errno = EINVAL;
    return UniqueFd();
  }
  const char *root = unit_root();
  if (root == nullptr) return UniqueFd(::open(absolute, flags | O_CLOEXEC, mode));
  UniqueFd top = open_root(root);
  if (!top) return top;
  // The path below the root: "/data/etc/x" becomes "data/etc/x", "/" the root itself.
  const char *below = absolute + std::strspn(absolute, "/");
  return open_in_root(top.get(), below[0] != '\0' ? below : ".", flags, mode);
}

UniqueFd open_fixed_regular(const char *absolute, int flags, mode_t mode) noexcept {
  UniqueFd fd = open_fixed(absolute, flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, mode);
  if (fd && !is_regular(fd.get())) {
    fd.reset();
    errno = EINVAL;
  }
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
  return open_fixed(parent, O_PATH | O_DIRECTORY);
}

bool remove_fixed(const char *absolute) noexcept {
  const char *leaf = nullptr;
  UniqueFd dir = open_fixed_parent(absolute, &leaf);
  if (!dir) return errno == ENOENT;
  return ::unlinkat(dir.get(), leaf, 0) == 0 || errno == ENOENT;
}

bool rename_fixed(const char *from, const char *to) noexcept {
  const char *from_leaf = nullptr;
  const char *to_leaf = nullptr;
  UniqueFd from_dir = open_fixed_parent(from, &from_leaf);
  UniqueFd to_dir = open_fixed_parent(to, &to_leaf);
  return from_dir && to_dir && ::renameat(from_dir.get(), from_leaf, to_dir.get(), to_leaf) == 0;
}

}  // namespace fips
