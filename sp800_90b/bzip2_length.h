/* SPDX-License-Identifier: Apache-2.0 */
// The length bzip2 compresses a text to, computed without compressing it.
// bzip2's output length depends only on each block's Burrows-Wheeler transform
// (the origin pointer has a fixed width), never on how the block was sorted:
// here the transform comes from a linear-time suffix sort of the block written
// twice, then the block goes through bzip2's own steps (the run-length coding of
// its input, move-to-front with zero runs, the choice of up to six Huffman tables
// in four passes) and only the bits each would write are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fipsctl::sp800_90b {

// The bytes BZ2_bzCompress writes for a text given piece by piece, with blocks of
// `block_100k` x 100,000 bytes (1 to 9), whatever the work factor. Holds one block.
class Bzip2Length {
 public:
  explicit Bzip2Length(int block_100k);
  void add(std::string_view text);
  // The length of everything added since the last finish.
  std::size_t finish();

 private:
  void put_run();

  std::size_t limit_;
  std::uint64_t bits_;
  std::string block_;
  int run_byte_ = -1;
  std::size_t run_ = 0;
};

// The same for one whole text.
std::size_t bzip2_length(std::string_view text, int block_100k);

// The suffix array of s[0, n) followed by a sentinel smaller than every symbol
// (values 0 to `alphabet` - 1), by induced sorting: sa gets n entries.
void induced_suffix_array(const std::uint8_t *s, std::size_t n, std::vector<std::int32_t> &sa);

}  // namespace fipsctl::sp800_90b
