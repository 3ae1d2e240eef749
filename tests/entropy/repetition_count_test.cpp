// SPDX-License-Identifier: Apache-2.0
#include <string>
#include <vector>

#include "fips/entropy.h"

#include <gtest/gtest.h>

namespace {

std::vector<unsigned char> run(int length, unsigned char value) {
  return std::vector<unsigned char>(static_cast<std::size_t>(length), value);
}

std::vector<unsigned char> join(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Values wrap after 255, so counting(640) uses each value more than once but never twice side by
// side.
std::vector<unsigned char> counting(int length) {
  std::vector<unsigned char> data;
  for (int i = 0; i < length; ++i) data.push_back(static_cast<unsigned char>(i));
  return data;
}

TEST(RepetitionCountTest, Sequences) {
  struct Case {
    const char *what;
    std::vector<unsigned char> data;
    int verdict;
  };
  // Verdict 1 is a pass and 0 a failure, and the limit lies between nine equal bytes in a row and
  // ten. The joined parts keep each run at its stated length: counting(630) ends in 117, so only
  // the ten 0xFF bytes after it are equal.
  const Case cases[] = {
      {"empty", {}, 1},
      {"one byte", {0x00}, 1},
      {"nine equal", run(9, 0xA5), 1},
      {"ten equal", run(10, 0xA5), 0},
      {"ten zeros", run(10, 0x00), 0},
      {"ten at the start", join({run(10, 3), counting(100)}), 0},
      {"ten at the end", join({counting(630), run(10, 0xFF)}), 0},
      {"ten in the middle", join({counting(300), run(10, 0x80), counting(300)}), 0},
      {"nine broken by one, then nine", join({run(9, 7), {8}, run(9, 7)}), 1},
      {"nine of each value in turn", join({run(9, 1), run(9, 2), run(9, 1), run(9, 2)}), 1},
      {"many nines of one value", join({run(9, 0), {1}, run(9, 0), {1}, run(9, 0)}), 1},
      {"all values, no runs", counting(640), 1},
      {"a long run", run(640, 0x42), 0},
  };
  // The empty case may hand over a null pointer, since data() of an empty vector need not point
  // anywhere; with length 0 it must still pass.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fips_entropy_repetition_count_test(c.data.data(), static_cast<int>(c.data.size())), c.verdict);
  }
}

TEST(RepetitionCountTest, OnlyTheCountedBytesAreTested) {
  // Fourteen equal bytes lie in memory, so the length argument alone decides: nine of them pass
  // and ten fail. A zero or negative length leaves nothing to compare and passes.
  std::vector<unsigned char> data = join({run(9, 5), run(5, 5)});
  EXPECT_EQ(fips_entropy_repetition_count_test(data.data(), 9), 1);
  EXPECT_EQ(fips_entropy_repetition_count_test(data.data(), 10), 0);
  EXPECT_EQ(fips_entropy_repetition_count_test(data.data(), 0), 1);
  EXPECT_EQ(fips_entropy_repetition_count_test(data.data(), -5), 1);
}

// Null data fails where there would be bytes to compare; one byte or none
// is never compared, so it passes as any such data does.
TEST(RepetitionCountTest, NoDataIsNoPass) {
  EXPECT_EQ(fips_entropy_repetition_count_test(nullptr, 640), 0);
  EXPECT_EQ(fips_entropy_repetition_count_test(nullptr, 2), 0);
  EXPECT_EQ(fips_entropy_repetition_count_test(nullptr, 1), 1);
  EXPECT_EQ(fips_entropy_repetition_count_test(nullptr, 0), 1);
}

}  // namespace
