/* SPDX-License-Identifier: Apache-2.0 */
// A small open-addressing hash map for the predictors' dictionaries: integer keys,
// no removal, grown by doubling so that a model holds only what it has seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fipsctl::sp800_90b {

using Key128 = unsigned __int128;

// A 128-bit key stored as two words, so that a slot needs no 16-byte alignment.
struct SplitKey {
  std::uint64_t high = 0, low = 0;
  SplitKey() = default;
  SplitKey(Key128 k) : high(static_cast<std::uint64_t>(k >> 64)), low(static_cast<std::uint64_t>(k)) {}
  bool operator==(const SplitKey &) const = default;
};

inline std::uint64_t mix(std::uint64_t v) {
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdULL;
  v ^= v >> 33;
  v *= 0xc4ceb9fe1a85ec53ULL;
  return v ^ (v >> 33);
}
inline std::uint64_t hash_key(std::uint64_t k) { return mix(k); }
inline std::uint64_t hash_key(const SplitKey &k) { return mix(k.low ^ mix(k.high)); }

template <typename K, typename V>
class FlatMap {
 public:
  FlatMap() { slots_.resize(kInitial); }
  std::size_t size() const { return size_; }

  // The value of `key`, or nullptr.
  V *find(K key) {
    for (std::size_t at = hash_key(key) & mask(); slots_[at].used; at = (at + 1) & mask())
      if (slots_[at].key == key) return &slots_[at].value;
    return nullptr;
  }

  // Adds `key` (absent) with `value`; the pointer stays valid until the next insert.
  V *insert(K key, V value) {
    if ((size_ + 1) * 5 > slots_.size() * 4) grow();  // at most 80% full
    ++size_;
    return place(key, value);
  }

 private:
  static constexpr std::size_t kInitial = 64;
  struct Slot {
    K key{};
    V value{};
    bool used = false;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  V *place(K key, V value) {
    std::size_t at = hash_key(key) & mask();
    while (slots_[at].used) at = (at + 1) & mask();
    slots_[at] = Slot{key, value, true};
    return &slots_[at].value;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot &slot : old)
      if (slot.used) place(slot.key, slot.value);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace fipsctl::sp800_90b
