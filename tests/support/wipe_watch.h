/* SPDX-License-Identifier: Apache-2.0 */
// Whether the library wipes a secret before it lets the buffer go. A test
// program that links this binds libfips.so's OPENSSL_cleanse, the library's
// one way of wiping, to a wrapper that wipes as usual and then looks at the
// watched buffer, while that buffer is still the library's own.
#pragma once

#include <cstddef>

class WipeWatch {
 public:
  WipeWatch();
  ~WipeWatch();
  WipeWatch(const WipeWatch &) = delete;
  WipeWatch &operator=(const WipeWatch &) = delete;

  // Watches `size` bytes at `buffer`, which the library has just been handed
  // filled (from a platform call): the next wipe must cover them all.
  void watch(const void *buffer, std::size_t size);
  bool watched() const { return watched_; }
  // Whether the first wipe after the watch began covered the whole buffer
  // and left it all zeros.
  bool wiped() const { return wiped_; }

  // For the wrapper: a wipe of `size` bytes at `ptr` has just been made.
  void saw_wipe(const void *ptr, std::size_t size);

 private:
  const unsigned char *buffer_ = nullptr;
  std::size_t size_ = 0;
  bool watched_ = false;
  bool pending_ = false;
  bool wiped_ = false;
};
