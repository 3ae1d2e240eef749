/* SPDX-License-Identifier: Apache-2.0 */
// Memory that holds a secret (a key, a seed, the key phrase, a typed secret) and
// is wiped when it goes: the one way the library, the simulator and fipsctl
// wipe, so that no secret outlives its scope on any path, an exception's
// included. The wipe is OPENSSL_cleanse, which the compiler may not drop as a
// dead store, and which the tests watch to see every secret go.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace fips {

// Wiped<T> holds one T, a byte array or a plain record such as the feed record,
// zeroed at the start. Wiped<T[]> holds a run of T whose length is known only
// at run time, on the heap. Neither can be copied; a move leaves no second copy
// of the secret behind.
template <typename T>
class Wiped {
  static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && std::rank_v<T> <= 1,
                "a plain record or a one-dimensional array");

 public:
  Wiped() noexcept = default;
  ~Wiped() { wipe(); }
  Wiped(const Wiped &) = delete;
  Wiped &operator=(const Wiped &) = delete;
  // The bytes travel and the source is wiped at once: it lives on beside the target.
  Wiped(Wiped &&other) noexcept { take(other); }
  Wiped &operator=(Wiped &&other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  T &get() noexcept { return value_; }
  const T &get() const noexcept { return value_; }
  T *operator->() noexcept requires(!std::is_array_v<T>) { return &value_; }
  // The first element of an array, the record's bytes otherwise.
  auto *data() noexcept {
    if constexpr (std::is_array_v<T>)
      return &value_[0];
    else
      return reinterpret_cast<unsigned char *>(&value_);
  }
  static constexpr std::size_t size() noexcept { return sizeof(T); }

  // Wipes now, for a holder that is used again (and then zero again).
  void wipe() noexcept { OPENSSL_cleanse(&value_, sizeof value_); }

 private:
  void take(Wiped &other) noexcept {
    std::memcpy(&value_, &other.value_, sizeof value_);
    other.wipe();
  }

  T value_{};
};

template <typename T>
class Wiped<T[]> {
  static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !std::is_array_v<T>,
                "plain elements");

 public:
  Wiped() noexcept = default;
  // `size` zeroed elements; throws std::bad_alloc as a vector would.
  explicit Wiped(std::size_t size) : data_(new T[size]()), size_(size) {}
  // The same for code that must not throw: empty (false) when there is no memory.
  Wiped(std::size_t size, const std::nothrow_t &) noexcept
      : data_(new (std::nothrow) T[size]()), size_(data_ ? size : 0) {}
  ~Wiped() { wipe(); }
  Wiped(const Wiped &) = delete;
  Wiped &operator=(const Wiped &) = delete;
  // The memory itself changes hands: the source is left empty, with nothing to wipe.
  Wiped(Wiped &&other) noexcept : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  Wiped &operator=(Wiped &&other) noexcept {
    if (this != &other) {
      wipe();
      data_ = std::move(other.data_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  explicit operator bool() const noexcept { return data_ != nullptr; }
  T *data() noexcept { return data_.get(); }
  const T *data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }

  void wipe() noexcept {
    if (data_) OPENSSL_cleanse(data_.get(), size_ * sizeof(T));
  }
  // Keeps the first `size` elements (what a read filled) and wipes the rest.
  void shrink(std::size_t size) noexcept {
    if (size >= size_) return;
    OPENSSL_cleanse(data_.get() + size, (size_ - size) * sizeof(T));
    size_ = size;
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

}  // namespace fips
