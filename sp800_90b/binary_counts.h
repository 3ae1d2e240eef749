/* SPDX-License-Identifier: Apache-2.0 */
// The followers of every context of up to 16 bits of a bit string, counted in
// plain arrays: a context's two counts sit side by side, so that learning from a
// context and predicting from it touch one place. The fast path of MultiMMC and
// LZ78Y on binary sequences.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fipsctl::sp800_90b {

constexpr std::size_t kLongestBinaryContext = 16;

struct BitFollowers {
  std::array<std::uint32_t, 2> count{};
  bool seen() const { return count[0] + count[1] != 0; }
  // The most frequent follower, 1 on a tie (the larger value, as FollowerCounts).
  int best() const { return count[1] >= count[0] ? 1 : 0; }
  std::uint32_t best_count() const { return count[1] >= count[0] ? count[1] : count[0]; }
};

// tables[d - 1][c]: the followers of the d-bit context c, the earliest bit highest.
inline std::vector<std::vector<BitFollowers>> bit_follower_tables() {
  std::vector<std::vector<BitFollowers>> tables;
  for (std::size_t d = 1; d <= kLongestBinaryContext; ++d) tables.emplace_back(std::size_t{1} << d);
  return tables;
}

inline std::uint32_t low_bits(std::uint32_t history, std::size_t d) {
  return history & ((std::uint32_t{1} << d) - 1);
}

}  // namespace fipsctl::sp800_90b
