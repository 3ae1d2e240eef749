// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/permutation_tests.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace fipsctl::sp800_90b {
namespace {

constexpr std::size_t kSettled = 5;  // a count sum above this cannot fail any more

// splitmix64: small, fast and good enough to draw shuffles.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), by Lemire's multiply-and-reject.
  std::uint64_t below(std::uint64_t bound) {
    unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
    auto low = static_cast<std::uint64_t>(m);
    if (low < bound) {
      const std::uint64_t floor = -bound % bound;
      while (low < floor) {
        m = static_cast<unsigned __int128>(next()) * bound;
        low = static_cast<std::uint64_t>(m);
      }
    }
    return static_cast<std::uint64_t>(m >> 64);
  }

 private:
  std::uint64_t state_;
};

}  // namespace

bool passes(const PermutationTest &t) {
  return t.greater + t.equal > kSettled && t.equal + t.less > kSettled;
}

namespace {

// A test that passes on the counts so far passes whatever the shuffles still to come.
bool settled(const PermutationTest &t) { return passes(t); }

}  // namespace

void shuffle(Symbols &x, std::uint64_t seed, std::size_t j) {
  Generator g(seed ^ (0x9e3779b97f4a7c15ULL * (j + 1)));
  for (std::size_t i = x.size(); i > 1; --i) std::swap(x[i - 1], x[g.below(i)]);
}

PermutationResult permutation_tests(const Samples &s, std::uint64_t seed, unsigned threads,
                                    std::size_t permutations, const ProgressReport &progress) {
  PermutationResult result;
  const double median = median_of(s.symbols, s.bits);
  {
    StatisticScratch scratch;
    const Statistics original = permutation_statistics(s.symbols, s.bits, median, scratch);
    for (std::size_t i = 0; i < kPermutationStatistics; ++i) result.tests[i].original = original[i];
  }
  // Shuffles are counted in the order of their numbers, whatever thread ends
  // first: the counts, and the shuffle that settles the last test, then depend
  // on the seed alone, so a run repeats with its seed.
  struct Done {
    std::array<bool, kPermutationStatistics> wanted;
    Statistics t;
  };
  std::mutex lock;                   // guards result, done, counted and settled_all
  std::map<std::size_t, Done> done;  // shuffles ended before those numbered below them
  std::size_t counted = 0;           // the next shuffle to count
  bool settled_all = false;
  std::atomic<std::size_t> next{0};
  auto count = [&](const Done &d) {
    ++result.shuffles;
    bool open = false;
    for (std::size_t i = 0; i < kPermutationStatistics; ++i) {
      PermutationTest &test = result.tests[i];
      // A statistic not computed was settled when its shuffle began, so it is now.
      if (!d.wanted[i] || settled(test)) continue;
      if (d.t[i] > test.original) {
        ++test.greater;
      } else if (d.t[i] == test.original) {
        ++test.equal;
      } else {
        ++test.less;
      }
      open |= !settled(test);
    }
    settled_all = !open;
  };
  auto worker = [&] {
    StatisticScratch scratch;
    Symbols shuffled;
    for (std::size_t j = next++; j < permutations; j = next++) {
      Done d{};
      {
        std::lock_guard<std::mutex> guard(lock);
        if (settled_all) return;
        for (std::size_t i = 0; i < kPermutationStatistics; ++i) d.wanted[i] = !settled(result.tests[i]);
      }
      shuffled = s.symbols;
      shuffle(shuffled, seed, j);
      d.t = permutation_statistics(shuffled, s.bits, median, scratch, d.wanted);
      std::lock_guard<std::mutex> guard(lock);
      done.emplace(j, d);
      for (auto it = done.find(counted); it != done.end() && !settled_all; it = done.find(counted)) {
        count(it->second);
        done.erase(it);
        ++counted;
        if (progress) progress(counted, permutations);
      }
    }
  };
  run_workers(threads_for(threads, permutations), worker);
  for (PermutationTest &t : result.tests) {
    t.pass = passes(t);
    result.pass = result.pass && t.pass;
  }
  return result;
}

}  // namespace fipsctl::sp800_90b
