// Zeroization of one file: same name, same length, all zeros.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errormode/zeroize.h"
#include "fips/errormode.h"
#include "util/handles.h"

namespace fips {
namespace {

constexpr std::size_t kZeroBlockSize = 1024;

}  // namespace

int zero_file_at(int dir_fd, const char *name) noexcept {
  // In place, not truncated: truncating would hand the old blocks back to the
  // file system with the key material still on them. O_NONBLOCK keeps a FIFO
  // from stalling the walk; O_NOFOLLOW keeps a link swapped in from being written.
  UniqueFd fd(::openat(dir_fd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return 0;
  static const unsigned char kZeros[kZeroBlockSize] = {};
  off_t remaining = S_ISREG(st.st_mode) ? st.st_size : 0;
  while (remaining > 0) {
    std::size_t chunk =
        remaining < static_cast<off_t>(kZeroBlockSize) ? static_cast<std::size_t>(remaining) : kZeroBlockSize;
    ssize_t n = ::write(fd.get(), kZeros, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    remaining -= n;
  }
  // The caller often removes the file next; the zeros must be on storage first.
  ::fsync(fd.get());
  return 0;
}

}  // namespace fips

extern "C" int fips_zero_file(const char *path) noexcept {
  if (path == nullptr) return -1;
  struct stat st {};
  if (::lstat(path, &st) != 0) return -1;
  if (S_ISLNK(st.st_mode)) return 0;
  return fips::zero_file_at(AT_FDCWD, path);
}
