// SPDX-License-Identifier: Apache-2.0
// 6.3.10: a dictionary of the strings of 1 to 16 samples seen so far (at most
// 65,536) and their followers; the prediction is the most frequent follower of
// the longest of the recent strings with the highest count.
#include <vector>

#include "sp800_90b/binary_counts.h"
#include "sp800_90b/estimators.h"
#include "sp800_90b/follower_counts.h"
#include "sp800_90b/prediction.h"

namespace fipsctl::sp800_90b {
namespace {

constexpr std::size_t kLongest = 16;  // B
constexpr std::size_t kMaxDictionary = 65536;

// The same on a bit string, the dictionary in arrays: a string is in it once a
// follower has been counted after it.
Estimate binary_lz78y(const Samples &s) {
  const std::vector<std::uint8_t> &x = s.symbols;
  PredictionCounts counts;
  std::vector<std::vector<BitFollowers>> strings = bit_follower_tables();
  std::size_t dictionary = 0;
  std::uint32_t recent = 0;
  for (std::size_t i = 0; i + 1 < x.size() && i < kLongest; ++i) recent = recent << 1 | x[i];
  for (std::size_t i = kLongest + 1; i < x.size(); ++i) {
    const std::uint32_t before = recent;
    const std::uint8_t follower = x[i - 1];
    recent = recent << 1 | follower;
    for (std::size_t j = kLongest; j >= 1; --j) {
      BitFollowers &f = strings[j - 1][low_bits(before, j)];
      if (!f.seen()) {
        if (dictionary >= kMaxDictionary) continue;
        ++dictionary;
      }
      ++f.count[follower];
    }
    int prediction = kNoPrediction;
    std::uint32_t most = 0;
    for (std::size_t j = kLongest; j >= 1; --j) {
      const BitFollowers &f = strings[j - 1][low_bits(recent, j)];
      if (f.seen() && f.best_count() > most) {
        most = f.best_count();
        prediction = f.best();
      }
    }
    counts.record(prediction == x[i]);
  }
  return prediction_estimate("lz78y", counts, s.bits);
}

}  // namespace

Estimate lz78y(const Samples &s) {
  if (s.binary()) return binary_lz78y(s);
  const std::vector<std::uint8_t> &x = s.symbols;
  const auto bits = static_cast<unsigned>(s.bits);
  PredictionCounts counts;
  // One table per string length; the dictionary's size counts them all.
  std::vector<FollowerCounts> strings;
  for (std::size_t j = 1; j <= kLongest; ++j) strings.emplace_back(s.bits, j);
  std::size_t dictionary = 0;
  std::vector<std::uint32_t> previous(kLongest, FollowerCounts::kAbsent);
  auto context = [bits](Key128 history, std::size_t length) {
    const unsigned width = bits * static_cast<unsigned>(length);
    return width >= 128 ? history : history & ((Key128{1} << width) - 1);
  };
  Key128 before = 0;
  Key128 recent = 0;
  for (std::size_t i = 0; i + 1 < x.size() && i < kLongest; ++i) recent = recent << bits | x[i];
  for (std::size_t i = kLongest + 1; i < x.size(); ++i) {
    before = recent;
    recent = recent << bits | x[i - 1];
    const std::uint8_t follower = x[i - 1];
    for (std::size_t j = kLongest; j >= 1; --j) {
      FollowerCounts &table = strings[j - 1];
      std::uint32_t entry = i == kLongest + 1 ? table.find(context(before, j)) : previous[j - 1];
      if (entry == FollowerCounts::kAbsent) {
        if (dictionary >= kMaxDictionary) continue;
        entry = table.add(context(before, j));
        ++dictionary;
      }
      std::uint32_t *count = table.count_of(entry, follower);
      if (count == nullptr) count = table.add_pair(entry, follower);
      table.counted(entry, follower, ++*count);
    }
    int prediction = kNoPrediction;
    std::uint32_t most = 0;
    for (std::size_t j = kLongest; j >= 1; --j) {
      FollowerCounts &table = strings[j - 1];
      previous[j - 1] = table.find(context(recent, j));
      if (previous[j - 1] == FollowerCounts::kAbsent) continue;
      if (table.best_count(previous[j - 1]) > most) {
        most = table.best_count(previous[j - 1]);
        prediction = table.best_follower(previous[j - 1]);
      }
    }
    counts.record(prediction == x[i]);
  }
  return prediction_estimate("lz78y", counts, s.bits);
}

}  // namespace fipsctl::sp800_90b
