/* SPDX-License-Identifier: Apache-2.0 */
// Owners of the system's handles: each closes what it holds on every path.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace fips {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports what close(2) said; closing twice is harmless.
  int close() noexcept { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }
  // Gives the descriptor up to a new owner (fdopendir, fdopen).
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

class File {
 public:
  File() noexcept = default;
  explicit File(std::FILE *f) noexcept : f_(f) {}
  File(File &&other) noexcept : f_(std::exchange(other.f_, nullptr)) {}
  File &operator=(File &&other) noexcept {
    if (this != &other) {
      close();
      f_ = std::exchange(other.f_, nullptr);
    }
    return *this;
  }
  ~File() { close(); }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  std::FILE *get() const noexcept { return f_; }
  explicit operator bool() const noexcept { return f_ != nullptr; }
  // Closes now and reports what fclose said (0 or EOF); closing twice is harmless.
  int close() noexcept { return f_ != nullptr ? std::fclose(std::exchange(f_, nullptr)) : 0; }

 private:
  std::FILE *f_ = nullptr;
};

class Dir {
 public:
  explicit Dir(DIR *d) noexcept : d_(d) {}
  Dir(Dir &&other) noexcept : d_(std::exchange(other.d_, nullptr)) {}
  ~Dir() {
    if (d_ != nullptr) ::closedir(d_);
  }
  Dir(const Dir &) = delete;
  Dir &operator=(const Dir &) = delete;

  DIR *get() const noexcept { return d_; }
  explicit operator bool() const noexcept { return d_ != nullptr; }

 private:
  DIR *d_;
};

}  // namespace fips
