/* SPDX-License-Identifier: Apache-2.0 */
// How often each symbol has followed each context, with each context's most
// frequent follower kept as the counts grow: the dictionaries of MultiMMC and LZ78Y.
// Short contexts of small alphabets (all of a bit string's) are counted in plain
// arrays indexed by the context; longer ones in hash maps that hold only what was seen.
#pragma once

#include <cstdint>
#include <vector>

#include "sp800_90b/flat_map.h"

namespace fipsctl::sp800_90b {

class FollowerCounts {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  // For contexts of `length` symbols of `bits` bits.
  FollowerCounts(int bits, std::size_t length)
      : bits_(static_cast<unsigned>(bits)),
        direct_(static_cast<std::size_t>(bits) * (length + 1) <= kDirectPairBits) {
    if (!direct_) return;
    const std::size_t contexts = std::size_t{1} << (bits_ * length);
    best_.resize(contexts);
    present_.resize(contexts, 0);
    counts_.resize(contexts << bits_, 0);
  }

  std::size_t contexts() const { return contexts_seen_; }
  std::size_t pairs() const { return pairs_seen_; }

  std::uint32_t find(Key128 context) {
    if (direct_)
      return present_[static_cast<std::size_t>(context)] != 0 ? static_cast<std::uint32_t>(context) : kAbsent;
    const std::uint32_t *entry = contexts_.find(SplitKey(context));
    return entry != nullptr ? *entry : kAbsent;
  }
  std::uint32_t add(Key128 context) {
    ++contexts_seen_;
    if (direct_) {
      present_[static_cast<std::size_t>(context)] = 1;
      return static_cast<std::uint32_t>(context);
    }
    const auto entry = static_cast<std::uint32_t>(best_.size());
    contexts_.insert(SplitKey(context), entry);
    best_.push_back(Best{});
    return entry;
  }
  // The count of `follower` after the context, or nullptr when it never followed it.
  std::uint32_t *count_of(std::uint32_t entry, std::uint8_t follower) {
    if (direct_) {
      std::uint32_t &count = counts_[(std::size_t{entry} << bits_) | follower];
      return count != 0 ? &count : nullptr;
    }
    return pairs_.find(pair_key(entry, follower));
  }
  std::uint32_t *add_pair(std::uint32_t entry, std::uint8_t follower) {
    ++pairs_seen_;
    if (direct_) return &counts_[(std::size_t{entry} << bits_) | follower];
    return pairs_.insert(pair_key(entry, follower), 0);
  }
  // After a count rose: a follower that reaches the best count wins, the larger value on a tie.
  void counted(std::uint32_t entry, std::uint8_t follower, std::uint32_t count) {
    Best &best = best_[entry];
    if (count > best.count || (count == best.count && follower > best.follower)) best = Best{follower, count};
  }
  std::uint8_t best_follower(std::uint32_t entry) const { return best_[entry].follower; }
  std::uint32_t best_count(std::uint32_t entry) const { return best_[entry].count; }

 private:
  static constexpr std::size_t kDirectPairBits = 20;  // at most 2^20 counts of 4 bytes in an array
  struct Best {
    std::uint8_t follower = 0;
    std::uint32_t count = 0;
  };
  static std::uint64_t pair_key(std::uint32_t entry, std::uint8_t follower) {
    return std::uint64_t{entry} << 8 | follower;
  }

  unsigned bits_;
  bool direct_;
  std::size_t contexts_seen_ = 0;
  std::size_t pairs_seen_ = 0;
  std::vector<Best> best_;
  // Direct: by context, and by context and follower.
  std::vector<std::uint8_t> present_;
  std::vector<std::uint32_t> counts_;
  // Hashed: context -> entry, (entry, follower) -> count.
  FlatMap<SplitKey, std::uint32_t> contexts_;
  FlatMap<std::uint64_t, std::uint32_t> pairs_;
};

}  // namespace fipsctl::sp800_90b
