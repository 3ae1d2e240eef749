// SPDX-License-Identifier: Apache-2.0
// The compressed length against libbz2's own count of bytes, with the block size
// of the compression statistic, on shuffles of the reference files and on texts
// made to reach every step of bzip2's coding: runs at and past the lengths its
// input coding treats apart, runs across a block's end, blocks that end exactly
// at their size, one byte over and over (rotations that tie), periodic text,
// every byte value, and skewed symbols whose codes outgrow the longest length.
// FIPSCTL_FULL_BZIP2=1 compares every one of the 10,000 shuffles of each of the
// four reference files and 20,000 more made texts (hours of CPU, on every core).
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sp800_90b/bzip2_length.h"
#include "sp800_90b/cpu_budget.h"
#include "sp800_90b/permutation_statistics.h"
#include "sp800_90b/permutation_tests.h"
#include "tests/sp800_90b/sp800_90b_reference.h"

namespace fipsctl::sp800_90b {
namespace {

// What libbz2 writes for the text, counted.
std::size_t libbz2_length(const std::string &text) {
  std::vector<char> out(text.size() + text.size() / 50 + 1024);
  auto size = static_cast<unsigned>(out.size());
  const int status = BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(text.data()),
                                              static_cast<unsigned>(text.size()), kCompressionBlock, 0, 0);
  EXPECT_EQ(status, BZ_OK);
  return size;
}

std::string decimal_text(const Symbols &x) {
  std::string text;
  append_decimal_text(x, 0, x.size(), text);
  return text;
}

constexpr std::size_t kBlockBytes = kCompressionBlock * 100000 - 19;  // a block's fill before it ends

// A made text of kind `kind`, from `rng`.
std::string made_text(std::size_t kind, std::mt19937_64 &rng) {
  auto below = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string t;
  switch (kind % 9) {
    case 0: {  // random bytes, every value
      t.resize(1 + below(4000));
      for (char &c : t) c = static_cast<char>(below(256));
      break;
    }
    case 1: {  // runs of every length around 4 and 255, of few bytes
      const std::size_t runs = 1 + below(200);
      for (std::size_t r = 0; r < runs; ++r)
        t.append(1 + below(r % 3 == 0 ? 600 : 8), static_cast<char>('a' + below(3)));
      break;
    }
    case 2: {  // decimal samples of 1 to 8 bits
      const int bits = 1 + static_cast<int>(below(8));
      Symbols x(1 + below(3000));
      for (auto &v : x) v = static_cast<std::uint8_t>(below(std::uint64_t{1} << bits));
      t = decimal_text(x);
      break;
    }
    case 3: {  // one byte over and over: every rotation ties
      t.assign(1 + below(kind % 2 == 0 ? 3000 : 300000), static_cast<char>(below(256)));
      break;
    }
    case 4: {  // periodic, with a period long enough to tie far beyond one key
      std::string period(1 + below(40), ' ');
      for (char &c : period) c = static_cast<char>('0' + below(2));
      const std::size_t n = 1 + below(20000);
      while (t.size() < n) t += period;
      break;
    }
    case 5: {  // skewed: byte k near 2^-k, and every byte once: codes past 17 bits
      t.resize(200000 + below(200000));
      for (char &c : t) {
        int k = 0;
        while (k < 255 && (rng() & 1) != 0) ++k;
        c = static_cast<char>(k);
      }
      for (int b = 0; b < 256; ++b) t[below(t.size())] = static_cast<char>(b);
      break;
    }
    case 6: {  // a block that ends at its size exactly, or a few bytes either side, with a run across it
      t.resize(kBlockBytes - 3 + below(7));
      for (char &c : t) c = static_cast<char>('0' + below(10));
      t.append(below(300), 'x');
      t.append(1 + below(100), 'y');
      break;
    }
    case 7: {  // long random text: several blocks
      Symbols x(200000 + below(400000));
      for (auto &v : x) v = static_cast<std::uint8_t>(below(256));
      t = decimal_text(x);
      break;
    }
    default: {  // mostly one value with rare others: long zero runs after move-to-front
      t.resize(1 + below(100000));
      for (char &c : t) c = below(100) == 0 ? static_cast<char>(below(256)) : 'z';
      break;
    }
  }
  return t;
}

TEST(Bzip2Length, MadeTextsAsLibbz2) {
  std::mt19937_64 rng(7);
#ifdef FIPSCTL_SHORT_SAMPLES
  const std::size_t texts = 45;
#else
  const std::size_t texts = 180;
#endif
  for (std::size_t k = 0; k < texts; ++k) {
    const std::string t = made_text(k, rng);
    ASSERT_EQ(bzip2_length(t, kCompressionBlock), libbz2_length(t))
        << "text " << k << " of kind " << k % 9 << ", " << t.size() << " bytes";
  }
}

TEST(Bzip2Length, PiecesAddUpAsOneText) {
  std::mt19937_64 rng(8);
  const std::string t = made_text(7, rng);
  Bzip2Length length(kCompressionBlock);
  for (std::size_t at = 0; at < t.size(); at += 777) length.add(std::string_view(t).substr(at, 777));
  EXPECT_EQ(length.finish(), libbz2_length(t));
  length.add("again");
  EXPECT_EQ(length.finish(), libbz2_length("again")) << "finish starts afresh";
}

class Bzip2Shuffles : public ::testing::TestWithParam<const char *> {};

TEST_P(Bzip2Shuffles, ShufflesAsLibbz2) {
  Symbols x = testing::reference_samples(GetParam());
#ifdef FIPSCTL_SHORT_SAMPLES
  x.resize(std::min<std::size_t>(x.size(), 100000));
#endif
  const int bits = inferred_bits(x);
  for (auto &v : x) v = static_cast<std::uint8_t>(v & ((1u << bits) - 1));
  for (std::size_t j = 0; j < 2; ++j) {
    Symbols shuffled = x;
    shuffle(shuffled, 11, j);
    const std::string t = decimal_text(shuffled);
    EXPECT_EQ(bzip2_length(t, kCompressionBlock), libbz2_length(t)) << "shuffle " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Bzip2Shuffles,
                         ::testing::Values("truerand_8bit", "truerand_4bit", "truerand_1bit", "data.pi"),
                         testing::file_test_name);

bool full_comparison() {
  const char *flag = std::getenv("FIPSCTL_FULL_BZIP2");
  return flag != nullptr && std::string(flag) == "1";
}

// Runs check(0) .. check(count - 1) on every core; the indices that failed.
template <typename Check>
std::vector<std::size_t> on_every_core(std::size_t count, Check check) {
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::vector<std::size_t> failed;
  auto worker = [&] {
    for (std::size_t j = next++; j < count; j = next++) {
      if (check(j)) continue;
      std::lock_guard<std::mutex> guard(lock);
      failed.push_back(j);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < affinity_cpus(); ++t) pool.emplace_back(worker);
  worker();
  for (std::thread &t : pool) t.join();
  return failed;
}

TEST_P(Bzip2Shuffles, EveryShuffleAsLibbz2) {
  if (!full_comparison()) GTEST_SKIP() << "FIPSCTL_FULL_BZIP2=1 compares all 10,000 shuffles";
  Symbols x = testing::reference_samples(GetParam());
  const int bits = inferred_bits(x);
  for (auto &v : x) v = static_cast<std::uint8_t>(v & ((1u << bits) - 1));
  const std::vector<std::size_t> failed = on_every_core(kPermutations, [&](std::size_t j) {
    Symbols shuffled = x;
    shuffle(shuffled, 1, j);
    const std::string t = decimal_text(shuffled);
    return bzip2_length(t, kCompressionBlock) == libbz2_length(t);
  });
  EXPECT_TRUE(failed.empty()) << failed.size() << " shuffles differ, the first " << failed.front();
}

TEST(Bzip2Length, EveryMadeTextAsLibbz2) {
  if (!full_comparison()) GTEST_SKIP() << "FIPSCTL_FULL_BZIP2=1 compares 20,000 made texts";
  const std::vector<std::size_t> failed = on_every_core(20000, [](std::size_t k) {
    std::mt19937_64 rng(1000 + k);
    const std::string t = made_text(k, rng);
    return bzip2_length(t, kCompressionBlock) == libbz2_length(t);
  });
  EXPECT_TRUE(failed.empty()) << failed.size() << " texts differ, the first " << failed.front();
}

}  // namespace
}  // namespace fipsctl::sp800_90b
