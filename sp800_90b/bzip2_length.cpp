// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/bzip2_length.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <string>
#include <utility>

namespace fipsctl::sp800_90b {
namespace {

constexpr std::size_t kRunMax = 255;     // the longest run the input coding takes at once
constexpr std::size_t kBlockSlack = 19;  // a block ends this short of its size
constexpr std::size_t kGroupSize = 50;   // symbols coded with one table
constexpr int kPasses = 4;               // passes that refine the tables
constexpr int kMaxCodeLength = 17;
constexpr int kLesserCost = 0, kGreaterCost = 15;  // the first tables' lengths inside and outside their range
constexpr std::size_t kTables = 6;
constexpr std::size_t kAlphabet = 258;  // 256 bytes, RUNA and RUNB in place of 0, end of block

// Bits of the stream outside the blocks: "BZh" and the level; the end marker and the stream's CRC.
constexpr std::uint64_t kStreamHeaderBits = 32;
constexpr std::uint64_t kStreamTrailerBits = 48 + 32;
// Each block's marker, CRC, randomised flag and origin pointer.
constexpr std::uint64_t kBlockHeaderBits = 48 + 32 + 1 + 24;

// Past this many suffixes that are a prefix of another one, the block is sorted
// written twice instead (a source stuck or periodic for long).
constexpr std::size_t kMostToPlace = 1024;

// Rotations a and b of the block, compared: whether a comes first.
bool rotation_before(const std::string &block, std::size_t a, std::size_t b) {
  const std::size_t n = block.size();
  for (std::size_t k = 0; k < n; ++k) {
    const auto x = static_cast<unsigned char>(block[a]), y = static_cast<unsigned char>(block[b]);
    if (x != y) return x < y;
    a = a + 1 == n ? 0 : a + 1;
    b = b + 1 == n ? 0 : b + 1;
  }
  return false;
}

// The block's rotations in order. Its suffixes' order is theirs, but for a
// suffix that is a prefix of another: the suffix sorts first, the rotation goes
// on from the block's start. Those suffixes are the last few (each one's tail is
// one too), so they are taken out and placed again among the others by
// comparing rotations. Equal rotations end in equal symbols, so their order
// does not matter.
std::vector<std::int32_t> rotations(const std::string &block) {
  const std::size_t n = block.size();
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(block.data());
  std::vector<std::int32_t> sa;
  induced_suffix_array(bytes, n, sa);
  auto prefix_of_next = [&](std::size_t rank) {
    if (rank + 1 >= n) return false;
    const auto p = static_cast<std::size_t>(sa[rank]), q = static_cast<std::size_t>(sa[rank + 1]);
    return block.compare(p, n - p, block, q, n - p) == 0;
  };
  // Count them from the shortest, looking at ever more of the last suffixes.
  std::size_t placed = 0;
  std::vector<std::size_t> rank_of_tail;
  for (std::size_t look = std::min<std::size_t>(64, n);; look = std::min(look * 2, n)) {
    rank_of_tail.assign(look, 0);
    for (std::size_t r = 0; r < n; ++r) {
      const auto i = static_cast<std::size_t>(sa[r]);
      if (i >= n - look) rank_of_tail[i - (n - look)] = r;
    }
    placed = 0;
    while (placed < look && prefix_of_next(rank_of_tail[look - 1 - placed])) ++placed;
    if (placed < look || look == n || look > kMostToPlace) break;
  }
  if (placed > kMostToPlace) {
    std::string twice = block + block;
    induced_suffix_array(reinterpret_cast<const std::uint8_t *>(twice.data()), twice.size(), sa);
    std::erase_if(sa, [n](std::int32_t i) { return static_cast<std::size_t>(i) >= n; });
    return sa;
  }
  if (placed == 0) return sa;
  std::vector<std::int32_t> moved, kept;
  kept.reserve(n);
  for (const std::int32_t i : sa) (static_cast<std::size_t>(i) >= n - placed ? moved : kept).push_back(i);
  auto before = [&](std::int32_t a, std::int32_t b) {
    return rotation_before(block, static_cast<std::size_t>(a), static_cast<std::size_t>(b));
  };
  std::sort(moved.begin(), moved.end(), before);
  sa.clear();
  auto from = kept.begin();
  for (const std::int32_t m : moved) {
    const auto at = std::lower_bound(from, kept.end(), m, before);
    sa.insert(sa.end(), from, at);
    sa.push_back(m);
    from = at;
  }
  sa.insert(sa.end(), from, kept.end());
  return sa;
}

// The Burrows-Wheeler transform: the symbol before each rotation, in their order.
std::string transform(const std::string &block) {
  const std::size_t n = block.size();
  std::string last;
  last.reserve(n);
  for (const std::int32_t i : rotations(block))
    last.push_back(block[(static_cast<std::size_t>(i) + n - 1) % n]);
  return last;
}

// Huffman code lengths as bzip2 builds them: every weight at least 1, ties
// between equal weights broken by the shallower subtree, in a binary heap that
// moves a node only past a strictly larger one; a code longer than the limit
// halves every weight and builds again.
void code_lengths(const std::array<std::uint32_t, kAlphabet> &freq, std::size_t symbols,
                  std::array<int, kAlphabet> &length) {
  // A node's weight is its frequency times 256 plus its depth.
  std::vector<std::uint32_t> weight(2 * symbols + 1);
  std::vector<int> parent(2 * symbols + 1);
  std::vector<std::size_t> heap(symbols + 2);
  for (std::size_t i = 0; i < symbols; ++i) weight[i + 1] = std::max<std::uint32_t>(freq[i], 1) << 8;
  for (;;) {
    std::size_t nodes = symbols, size = 0;
    weight[0] = 0;
    heap[0] = 0;
    auto up = [&](std::size_t at) {
      const std::size_t node = heap[at];
      while (weight[node] < weight[heap[at >> 1]]) {
        heap[at] = heap[at >> 1];
        at >>= 1;
      }
      heap[at] = node;
    };
    auto down = [&](std::size_t at) {
      const std::size_t node = heap[at];
      for (;;) {
        std::size_t child = at << 1;
        if (child > size) break;
        if (child < size && weight[heap[child + 1]] < weight[heap[child]]) ++child;
        if (weight[node] < weight[heap[child]]) break;
        heap[at] = heap[child];
        at = child;
      }
      heap[at] = node;
    };
    auto pop = [&] {
      const std::size_t top = heap[1];
      heap[1] = heap[size--];
      down(1);
      return top;
    };
    for (std::size_t i = 1; i <= symbols; ++i) {
      parent[i] = -1;
      heap[++size] = i;
      up(size);
    }
    while (size > 1) {
      const std::size_t a = pop(), b = pop();
      ++nodes;
      parent[a] = parent[b] = static_cast<int>(nodes);
      const std::uint32_t depth = 1 + std::max(weight[a] & 0xff, weight[b] & 0xff);
      weight[nodes] = ((weight[a] & ~0xffU) + (weight[b] & ~0xffU)) | depth;
      parent[nodes] = -1;
      heap[++size] = nodes;
      up(size);
    }
    bool too_long = false;
    for (std::size_t i = 1; i <= symbols; ++i) {
      int depth = 0;
      for (int k = static_cast<int>(i); parent[static_cast<std::size_t>(k)] >= 0;
           k = parent[static_cast<std::size_t>(k)])
        ++depth;
      length[i - 1] = depth;
      too_long = too_long || depth > kMaxCodeLength;
    }
    if (!too_long) return;
    for (std::size_t i = 1; i <= symbols; ++i) weight[i] = (1 + (weight[i] >> 8) / 2) << 8;
  }
}

// The bits bzip2 writes for one block after its header.
std::uint64_t block_bits(const std::string &block) {
  const std::string last = transform(block);
  // The bytes in use, renumbered in order.
  std::array<bool, 256> used{};
  for (const char c : block) used[static_cast<unsigned char>(c)] = true;
  std::array<std::uint8_t, 256> number{};
  std::size_t in_use = 0;
  for (std::size_t b = 0; b < 256; ++b)
    if (used[b]) number[b] = static_cast<std::uint8_t>(in_use++);
  const std::size_t symbols = in_use + 2;  // RUNA, RUNB, positions 1 to in_use - 1 as 2.., end of block
  const auto end_of_block = static_cast<std::uint16_t>(in_use + 1);

  // Move-to-front, runs of zeros written in bijective base 2 with RUNA (0) and RUNB (1).
  std::vector<std::uint16_t> mtf;
  mtf.reserve(last.size() + 1);
  std::array<std::uint32_t, kAlphabet> freq{};
  std::vector<std::uint8_t> order(in_use);
  std::iota(order.begin(), order.end(), 0);
  std::size_t zeros = 0;
  auto put = [&](std::uint16_t v) {
    mtf.push_back(v);
    ++freq[v];
  };
  auto flush_zeros = [&] {
    if (zeros == 0) return;
    --zeros;
    for (;;) {
      put((zeros & 1) != 0 ? 1 : 0);
      if (zeros < 2) break;
      zeros = (zeros - 2) / 2;
    }
    zeros = 0;
  };
  for (const char c : last) {
    const std::uint8_t v = number[static_cast<unsigned char>(c)];
    if (order[0] == v) {
      ++zeros;
      continue;
    }
    flush_zeros();
    std::size_t at = 1;
    while (order[at] != v) ++at;
    std::copy_backward(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(at),
                       order.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    order[0] = v;
    put(static_cast<std::uint16_t>(at + 1));
  }
  flush_zeros();
  put(end_of_block);

  // The tables: as many as the symbols warrant, first each over a range of
  // symbols holding an even share of them, then refined in passes that give each
  // group of 50 symbols the table that codes it in the fewest bits.
  const std::size_t count = mtf.size();
  const std::size_t tables = count < 200 ? 2 : count < 600 ? 3 : count < 1200 ? 4 : count < 2400 ? 5 : 6;
  std::array<std::array<int, kAlphabet>, kTables> length{};
  for (auto &l : length) l.fill(kGreaterCost);
  {
    std::size_t left = tables, remaining = count, first = 0;
    while (left > 0) {
      const std::size_t share = remaining / left;
      std::size_t last_symbol = first;  // one past the range so far
      std::size_t taken = 0;
      while (taken < share && last_symbol < symbols) taken += freq[last_symbol++];
      // Every other range, but the first and the last, gives its last symbol back.
      if (last_symbol > first + 1 && left != tables && left != 1 && (tables - left) % 2 == 1)
        taken -= freq[--last_symbol];
      for (std::size_t v = 0; v < symbols; ++v)
        length[left - 1][v] = v >= first && v < last_symbol ? kLesserCost : kGreaterCost;
      --left;
      first = last_symbol;
      remaining -= taken;
    }
  }
  std::vector<std::uint8_t> selector;
  for (int pass = 0; pass < kPasses; ++pass) {
    std::array<std::array<std::uint32_t, kAlphabet>, kTables> counts{};
    selector.clear();
    // Every table's length of a symbol side by side in one word: a group of 50
    // costs at most 50 x 17 < 2^10 bits in each table.
    std::array<std::uint64_t, kAlphabet> packed{};
    for (std::size_t v = 0; v < symbols; ++v)
      for (std::size_t t = 0; t < tables; ++t)
        packed[v] |= static_cast<std::uint64_t>(length[t][v]) << (10 * t);
    for (std::size_t start = 0; start < count; start += kGroupSize) {
      const std::size_t end = std::min(start + kGroupSize, count);
      std::uint64_t costs = 0;
      for (std::size_t i = start; i < end; ++i) costs += packed[mtf[i]];
      std::size_t best = 0;
      std::uint64_t best_cost = UINT64_MAX;
      for (std::size_t t = 0; t < tables; ++t) {  // the first of the cheapest
        const std::uint64_t cost = (costs >> (10 * t)) & 0x3ff;
        if (cost < best_cost) best_cost = cost, best = t;
      }
      selector.push_back(static_cast<std::uint8_t>(best));
      for (std::size_t i = start; i < end; ++i) ++counts[best][mtf[i]];
    }
    for (std::size_t t = 0; t < tables; ++t) code_lengths(counts[t], symbols, length[t]);
  }

  std::uint64_t bits = 16;  // which of the 16 ranges of 16 bytes are in use
  for (std::size_t r = 0; r < 16; ++r)
    if (std::any_of(used.begin() + static_cast<std::ptrdiff_t>(r * 16),
                    used.begin() + static_cast<std::ptrdiff_t>(r * 16 + 16), [](bool u) { return u; }))
      bits += 16;
  bits += 3 + 15;  // the number of tables and of selectors
  std::array<std::uint8_t, kTables> tables_order{0, 1, 2, 3, 4, 5};
  for (const std::uint8_t s : selector) {  // each selector moved to front and written in unary
    std::size_t at = 0;
    while (tables_order[at] != s) ++at;
    std::copy_backward(tables_order.begin(), tables_order.begin() + static_cast<std::ptrdiff_t>(at),
                       tables_order.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    tables_order[0] = s;
    bits += at + 1;
  }
  for (std::size_t t = 0; t < tables; ++t) {  // each table's lengths as steps from the last
    int current = length[t][0];
    bits += 5;
    for (std::size_t v = 0; v < symbols; ++v) {
      bits += 2 * static_cast<std::uint64_t>(std::abs(length[t][v] - current)) + 1;
      current = length[t][v];
    }
  }
  for (std::size_t g = 0; g < selector.size(); ++g) {
    const std::size_t start = g * kGroupSize, end = std::min(start + kGroupSize, count);
    for (std::size_t i = start; i < end; ++i) bits += static_cast<std::uint64_t>(length[selector[g]][mtf[i]]);
  }
  return kBlockHeaderBits + bits;
}

}  // namespace

Bzip2Length::Bzip2Length(int block_100k)
    : limit_(static_cast<std::size_t>(block_100k) * 100000 - kBlockSlack),
      bits_(kStreamHeaderBits + kStreamTrailerBits) {
  block_.reserve(limit_ + 5);
}

// The input's run-length coding: runs of 4 to 255 equal bytes become four of them
// and a count. A run is written when it ends, and a block ends before the byte
// read when it holds its size less the slack; the run under way then goes on
// into the next block.
void Bzip2Length::add(std::string_view text) {
  for (const char ch : text) {
    if (block_.size() >= limit_) {
      bits_ += block_bits(block_);
      block_.clear();
    }
    const int byte = static_cast<unsigned char>(ch);
    if (byte == run_byte_ && run_ < kRunMax) {
      ++run_;
      continue;
    }
    if (run_byte_ >= 0) put_run();
    run_byte_ = byte;
    run_ = 1;
  }
}

void Bzip2Length::put_run() {
  const auto c = static_cast<char>(run_byte_);
  if (run_ < 4) {
    block_.append(run_, c);
  } else {
    block_.append(4, c);
    block_.push_back(static_cast<char>(run_ - 4));
  }
}

std::size_t Bzip2Length::finish() {
  if (run_byte_ >= 0) put_run();
  if (!block_.empty()) bits_ += block_bits(block_);
  block_.clear();
  run_byte_ = -1;
  run_ = 0;
  const std::uint64_t bits = std::exchange(bits_, kStreamHeaderBits + kStreamTrailerBits);
  return static_cast<std::size_t>((bits + 7) / 8);
}

std::size_t bzip2_length(std::string_view text, int block_100k) {
  Bzip2Length length(block_100k);
  length.add(text);
  return length.finish();
}

}  // namespace fipsctl::sp800_90b
