/* SPDX-License-Identifier: Apache-2.0 */
// Reading a file to its end in fixed pieces, so memory never grows with its size.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>

namespace fips {

// Large enough that the system calls cost little next to the digest or the disk.
inline constexpr std::size_t kStreamBlockSize = std::size_t{64} * 1024;

// A block-sized buffer for one call; null when memory is short.
inline std::unique_ptr<unsigned char[]> stream_buffer() noexcept {
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kStreamBlockSize]);
}

// Hands every piece of `fd` to `feed(data, size)` until the end of the file.
// False on a read error or as soon as `feed` answers false.
template <typename Feed>
bool stream_file(int fd, unsigned char *buffer, Feed &&feed) noexcept {
  for (;;) {
    ssize_t n = ::read(fd, buffer, kStreamBlockSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!feed(static_cast<const unsigned char *>(buffer), static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace fips
