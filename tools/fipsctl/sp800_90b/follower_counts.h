// How often each symbol has followed each context, with each context's most
// frequent follower kept as the counts grow: the dictionaries of MultiMMC and LZ78Y.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/fipsctl/sp800_90b/flat_map.h"

namespace fipsctl::sp800_90b {

class FollowerCounts {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  std::size_t contexts() const { return best_.size(); }
  std::size_t pairs() const { return pairs_.size(); }

  std::uint32_t find(Key128 context) {
    const std::uint32_t *entry = contexts_.find(context);
    return entry != nullptr ? *entry : kAbsent;
  }
  std::uint32_t add(Key128 context) {
    const auto entry = static_cast<std::uint32_t>(best_.size());
    contexts_.insert(context, entry);
    best_.push_back(Best{});
    return entry;
  }
  // The count of `follower` after the context, or nullptr when it never followed it.
  std::uint32_t *count_of(std::uint32_t entry, std::uint8_t follower) {
    return pairs_.find(pair_key(entry, follower));
  }
  std::uint32_t *add_pair(std::uint32_t entry, std::uint8_t follower) {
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
  struct Best {
    std::uint8_t follower = 0;
    std::uint32_t count = 0;
  };
  static std::uint64_t pair_key(std::uint32_t entry, std::uint8_t follower) {
    return std::uint64_t{entry} << 8 | follower;
  }

  FlatMap<Key128, std::uint32_t> contexts_;
  FlatMap<std::uint64_t, std::uint32_t> pairs_;
  std::vector<Best> best_;
};

}  // namespace fipsctl::sp800_90b
