// SPDX-License-Identifier: Apache-2.0
#include "tests/support/wipe_watch.h"

#include <dlfcn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

std::atomic<WipeWatch *> armed{nullptr};

}  // namespace

WipeWatch::WipeWatch() { armed.store(this); }

WipeWatch::~WipeWatch() { armed.store(nullptr); }

void WipeWatch::watch(const void *buffer, std::size_t size) {
  buffer_ = static_cast<const unsigned char *>(buffer);
  size_ = size;
  watched_ = true;
  pending_ = true;
  wiped_ = false;
}

void WipeWatch::saw_wipe(const void *ptr, std::size_t size) {
  if (!pending_) return;
  pending_ = false;
  // Compared as addresses only; the bytes are read only when the wipe
  // covered them, so they are memory the library still holds.
  const auto start = reinterpret_cast<std::uintptr_t>(ptr);
  const auto watched = reinterpret_cast<std::uintptr_t>(buffer_);
  const bool covers = start <= watched && watched + size_ <= start + size;
  wiped_ = covers && std::all_of(buffer_, buffer_ + size_, [](unsigned char b) { return b == 0; });
}

extern "C" void OPENSSL_cleanse(void *ptr, size_t len) {
  static auto real = reinterpret_cast<void (*)(void *, size_t)>(::dlsym(RTLD_NEXT, "OPENSSL_cleanse"));
  real(ptr, len);
  if (WipeWatch *watch = armed.load()) watch->saw_wipe(ptr, len);
}
