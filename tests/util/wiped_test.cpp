// SPDX-License-Identifier: Apache-2.0
// The one wiping type: whatever a holder held is wiped when it goes, on every
// path, and a move leaves no second copy behind. The watch sees each wipe
// while the memory is still the holder's.
#include "util/wiped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "fips/platform.h"
#include "tests/support/wipe_watch.h"

namespace {

using fips::Wiped;

template <typename Holder>
bool all_zero(Holder &holder) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(holder.data());
  return std::all_of(bytes, bytes + holder.size() * sizeof *holder.data(),
                     [](unsigned char b) { return b == 0; });
}

// Zero at the start, then filled with a secret and watched.
template <typename Holder>
void fill_and_watch(Holder &holder, WipeWatch &watch) {
  EXPECT_TRUE(all_zero(holder));
  std::memset(holder.data(), 0xA5, holder.size() * sizeof *holder.data());
  watch.watch(holder.data(), holder.size() * sizeof *holder.data());
}

TEST(WipedTest, EveryKindIsWipedAtTheEndOfItsScopeAndWhenAThrowLeavesIt) {
  using Then = std::function<void()>;  // what happens inside the scope once the holder is filled
  struct Kind {
    const char *name;
    std::function<void(WipeWatch &, const Then &)> hold;
  };
  const Kind kinds[] = {
      {"byte array",
       [](WipeWatch &watch, const Then &then) {
         Wiped<unsigned char[32]> held;
         fill_and_watch(held, watch);
         then();
       }},
      {"record",
       [](WipeWatch &watch, const Then &then) {
         Wiped<fips_feed_record> held;
         fill_and_watch(held, watch);
         held->count = FIPS_FEED_SEED_SIZE;
         then();
       }},
      {"run on the heap",
       [](WipeWatch &watch, const Then &then) {
         Wiped<char[]> held(4096);
         fill_and_watch(held, watch);
         then();
       }},
      {"run on the heap, allocated without throwing",
       [](WipeWatch &watch, const Then &then) {
         Wiped<unsigned char[]> held(100, std::nothrow);
         ASSERT_TRUE(held);
         fill_and_watch(held, watch);
         then();
       }},
  };
  for (const Kind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    {
      WipeWatch watch;
      kind.hold(watch, [] {});
      ASSERT_TRUE(watch.watched());
      EXPECT_TRUE(watch.wiped()) << "at the end of the scope";
    }
    {
      WipeWatch watch;
      EXPECT_THROW(kind.hold(watch, [] { throw std::runtime_error("unwinding"); }), std::runtime_error);
      ASSERT_TRUE(watch.watched());
      EXPECT_TRUE(watch.wiped()) << "while unwinding";
    }
  }
}

// The source's bytes are looked at through a pointer taken before the move:
// they stay where they were, beside the copy.
TEST(WipedTest, AFixedHolderMovedFromIsWipedAtOnce) {
  const auto zero = [](const unsigned char *bytes) {
    return std::all_of(bytes, bytes + 16, [](unsigned char b) { return b == 0; });
  };
  Wiped<unsigned char[16]> from;
  unsigned char *source = from.data();
  std::memset(source, 0x3C, from.size());
  Wiped<unsigned char[16]> to(std::move(from));
  EXPECT_TRUE(zero(source));
  EXPECT_EQ(to.get()[15], 0x3C);

  Wiped<unsigned char[16]> other;
  unsigned char *other_source = other.data();
  std::memset(other_source, 0x77, other.size());
  to = std::move(other);
  EXPECT_TRUE(zero(other_source));
  EXPECT_EQ(to.get()[0], 0x77);
}

TEST(WipedTest, AHeapHolderHandsOnItsMemoryAndTheNewOwnerWipesIt) {
  WipeWatch watch;
  {
    Wiped<unsigned char[]> from(48);
    fill_and_watch(from, watch);
    const unsigned char *memory = from.data();
    Wiped<unsigned char[]> to(std::move(from));
    // The source is what is checked.
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_FALSE(from);
    EXPECT_EQ(from.size(), 0u);  // NOLINT(clang-analyzer-cplusplus.Move)
    EXPECT_EQ(to.data(), memory);
    EXPECT_FALSE(watch.wiped()) << "wiped before its new owner went";
  }
  EXPECT_TRUE(watch.wiped());
}

TEST(WipedTest, AHeapHolderMovedOntoWipesWhatItHeldBefore) {
  WipeWatch watch;
  Wiped<unsigned char[]> to(32);
  fill_and_watch(to, watch);
  Wiped<unsigned char[]> from(8);
  to = std::move(from);
  EXPECT_TRUE(watch.wiped());
  EXPECT_EQ(to.size(), 8u);
}

TEST(WipedTest, ShrinkingKeepsTheHeadAndWipesTheTail) {
  WipeWatch watch;
  Wiped<char[]> held(10);
  std::memset(held.data(), 'x', held.size());
  watch.watch(held.data() + 4, 6);
  held.shrink(4);
  EXPECT_TRUE(watch.wiped());
  EXPECT_EQ(held.size(), 4u);
  EXPECT_EQ(std::string(held.data(), held.size()), "xxxx");
  held.shrink(8);
  EXPECT_EQ(held.size(), 4u) << "a shrink never grows";
}

}  // namespace
