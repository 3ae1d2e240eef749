// SPDX-License-Identifier: Apache-2.0
// fips_read_entropy end to end: the library, the real libusb 0.1 and usbfs
// as umockdev emulates it, against tokens that answer as scripted.
#include <usb.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fips/entropy.h"
#include "tests/token_e2e/token_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace token_e2e {
void PrintTo(const UsbId &id, std::ostream *os) { *os << std::hex << id.vendor << ':' << id.product; }
}  // namespace token_e2e

using token_e2e::BulkReply;
using token_e2e::TokenDevice;
using token_e2e::UsbId;

namespace {

using Bytes = std::vector<std::uint8_t>;

class ReaderTest : public TokenTest {
 protected:
  // Reads `count` bytes into a buffer of exactly that size, so that a write
  // past it is caught, and checks that the call left no descriptor open and
  // that every token saw its handle closed (so "close" ends what it saw).
  int read(Bytes &out, int count) {
    out.assign(static_cast<std::size_t>(std::max(count, 0)), 0);
    const int fds = settled_files();
    const int result = fips_read_entropy(out.data(), count);
    EXPECT_TRUE(usb_->all_closed(kClosePatience)) << "a token's handle was left open";
    EXPECT_TRUE(settles_at(fds)) << "the read left a descriptor open";
    return result;
  }

  static constexpr std::chrono::seconds kClosePatience{10};

 private:
  // Descriptors of files and sockets. GLib makes event descriptors of its own
  // on umockdev's worker thread when it first needs them, in the midst of a read.
  static int open_files() {
    int n = 0;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      n += std::filesystem::read_symlink(fd.path(), ec).string().starts_with("anon_inode:") ? 0 : 1;
    }
    return n;
  }

  // umockdev's worker closes its side of a closed device a moment later.
  static bool settles_at(int fds) {
    for (int i = 0; i < kSettleTries; ++i) {
      if (open_files() == fds) return true;
      std::this_thread::sleep_for(kSettleStep);
    }
    return false;
  }

  // The count once the worker is done with earlier opens (a test's own scan).
  static int settled_files() {
    int last = open_files();
    for (int i = 0; i < kSettleTries; ++i) {
      std::this_thread::sleep_for(kSettleStep);
      const int now = open_files();
      if (now == last) return now;
      last = now;
    }
    return last;
  }

  static constexpr int kSettleTries = 100;
  static constexpr std::chrono::milliseconds kSettleStep{10};
};

struct ReadCase {
  const char *name;
  int count;
  std::vector<BulkReply> replies;
  int result;
  std::vector<int> asked;  // the length of each bulk read, as the token saw it
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

// The bytes the token delivered before its first failed or empty read, cut to `count`.
Bytes delivered(const ReadCase &c) {
  Bytes bytes;
  for (const auto &r : c.replies) {
    if (r.kind != BulkReply::Kind::kData || r.bytes.empty()) break;
    bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
  }
  if (bytes.size() > static_cast<std::size_t>(c.count)) bytes.resize(static_cast<std::size_t>(c.count));
  return bytes;
}

class ReadScript : public ReaderTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadScript, GathersWhatTheTokenDelivers) {
  const ReadCase &c = GetParam();
  TokenDevice &token = attach(1, kToken);
  token.script(c.replies);
  Bytes out;
  EXPECT_EQ(read(out, c.count), c.result);
  auto seen = token.seen();
  EXPECT_EQ(seen.bulk_lengths, c.asked);
  // Bytes gathered before a failure stay where they were copied.
  const Bytes expected = delivered(c);
  ASSERT_LE(expected.size(), out.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  if (c.result == c.count) {
    EXPECT_EQ(expected.size(), out.size());
  }
  ASSERT_GE(seen.calls.size(), 2U);
  EXPECT_THAT(std::vector(seen.calls.end() - 2, seen.calls.end()), ElementsAre("release 0", "close"));
}

BulkReply bytes(std::size_t n, std::uint8_t first) { return BulkReply::data(ramp(n, first)); }

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadScript,
    ::testing::Values(
        // The last 384 bytes of the second read are not needed and dropped.
        ReadCase{"Block640FromTwoReadsOf512", 640, {bytes(512, 0), bytes(512, 100)}, 640, {640, 640}},
        ReadCase{"ShortReadsLeadToTheNext",
                 640,
                 {bytes(100, 0), bytes(1, 200), bytes(539, 50)},
                 640,
                 {640, 640, 640}},
        ReadCase{"Count64AsksFor64", 64, {bytes(64, 9)}, 64, {64}},
        ReadCase{"OddCountLosesItsLastByteInTheLength", 641, {bytes(640, 0), bytes(640, 1)}, 641, {640, 640}},
        ReadCase{"Count5000AsksTheWholeBuffer", 5000, {bytes(8192, 3)}, 5000, {8192}},
        ReadCase{"Count5000FromShortReads", 5000, {bytes(4000, 0), bytes(4000, 7)}, 5000, {8192, 8192}},
        ReadCase{"ZeroLengthReadAfterGoodOnes", 640, {bytes(512, 0), BulkReply::data({})}, -1, {640, 640}},
        ReadCase{"FailedReadAfterGoodOnes",
                 640,
                 {bytes(300, 0), bytes(300, 1), BulkReply::error()},
                 -1,
                 {640, 640, 640}},
        ReadCase{"ZeroLengthFirstRead", 64, {BulkReply::data({})}, -1, {64}}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(ReaderTest, StartRequestAsTheTokenSeesIt) {
  TokenDevice &token = attach(2, kToken);
  Bytes out;
  EXPECT_EQ(read(out, 0), 0);
  auto seen = token.seen();
  ASSERT_EQ(seen.controls.size(), 1U);
  const auto &start = seen.controls[0];
  EXPECT_EQ(start.request_type, 0x41);
  EXPECT_EQ(start.request, 5);
  EXPECT_EQ(start.value, 0);
  EXPECT_EQ(start.index, 0);
  EXPECT_EQ(start.length, 0);
  EXPECT_FALSE(start.has_data);
  EXPECT_EQ(start.timeout_ms, 5000U);
  // A count of 0 still starts the token, and reads nothing.
  EXPECT_THAT(seen.calls, ElementsAre("claim 0", "control", "release 0", "close"));
}

TEST_F(ReaderTest, ClaimsInterfaceZeroForTheReadsAndReleasesIt) {
  TokenDevice &token = attach(1, kToken);
  token.script({bytes(64, 0)});
  Bytes out;
  EXPECT_EQ(read(out, 64), 64);
  auto seen = token.seen();
  EXPECT_THAT(seen.calls, ElementsAre("claim 0", "control", "bulk-in 0x82 64", "release 0", "close"));
  EXPECT_EQ(seen.handle_opens, 1);
}

TEST_F(ReaderTest, RefusedClaimFailsAndStillReleases) {
  TokenDevice &token = attach(1, kToken);
  token.refuse_claim();
  Bytes out;
  EXPECT_EQ(read(out, 64), -1);
  EXPECT_THAT(token.seen().calls, ElementsAre("claim 0", "release 0", "close"));
}

TEST_F(ReaderTest, RefusedStartFailsWithoutReading) {
  TokenDevice &token = attach(1, kToken);
  token.refuse_start();
  token.script({bytes(64, 0)});
  Bytes out;
  EXPECT_EQ(read(out, 64), -1);
  EXPECT_THAT(token.seen().calls, ElementsAre("claim 0", "control", "release 0", "close"));
}

// Costs the transfer's whole 5-second time-out.
TEST_F(ReaderTest, SilentTokenTimesOut) {
  TokenDevice &token = attach(1, kToken);
  token.script({bytes(100, 0), BulkReply::silence()});
  Bytes out;
  EXPECT_EQ(read(out, 640), -1);
  EXPECT_THAT(token.seen().calls, ElementsAre("claim 0", "control", "bulk-in 0x82 640", "bulk-in 0x82 640",
                                              "discard", "release 0", "close"));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), ramp(100, 0));
}

class NotAToken : public ReaderTest, public ::testing::WithParamInterface<UsbId> {};

// The pairs are matched whole: each half of an accepted pair alone is not a token.
TEST_P(NotAToken, IsNeverOpened) {
  TokenDevice &device = attach(1, GetParam());
  device.script({bytes(64, 0)});
  Bytes out;
  EXPECT_EQ(read(out, 64), -1);
  EXPECT_THAT(device.seen().calls, IsEmpty());
  EXPECT_EQ(device.seen().handle_opens, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, NotAToken, ::testing::Values(UsbId{0x12d8, 0x3001}, UsbId{0x22a7, 0x0001}, UsbId{0x12d8, 0x0002}),
    [](const auto &param_info) {
      char name[16];
      std::snprintf(name, sizeof name, "%04x_%04x", param_info.param.vendor, param_info.param.product);
      return std::string(name);
    });

TEST_F(ReaderTest, NoDeviceAtAllFails) {
  Bytes out;
  EXPECT_EQ(read(out, 64), -1);
}

TEST_F(ReaderTest, TheOtherAcceptedPairIsAToken) {
  TokenDevice &other = attach(3, UsbId{0x12d8, 0x3001});
  TokenDevice &token = attach(3, kOtherToken);
  token.script({bytes(64, 5)});
  Bytes out;
  EXPECT_EQ(read(out, 64), 64);
  EXPECT_EQ(out, ramp(64, 5));
  EXPECT_EQ(other.seen().handle_opens, 0);
}

// The devices as libusb 0.1 lists them: bus by bus, then device by device.
std::vector<int> listed_devnums() {
  usb_init();
  usb_find_busses();
  usb_find_devices();
  std::vector<int> devnums;
  for (usb_bus *bus = usb_busses; bus != nullptr; bus = bus->next) {
    for (struct usb_device *dev = bus->devices; dev != nullptr; dev = dev->next)
      devnums.push_back(dev->devnum);
  }
  return devnums;
}

struct TwoTokens {
  const char *name;
  int bus_a;
  int bus_b;
};

void PrintTo(const TwoTokens &c, std::ostream *os) { *os << c.name; }

class TwoTokensAttached : public ReaderTest, public ::testing::WithParamInterface<TwoTokens> {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    if (HasFatalFailure()) return;
    TokenDevice &a = attach(GetParam().bus_a, kToken);
    TokenDevice &b = attach(GetParam().bus_b, kOtherToken);
    const auto order = listed_devnums();
    ASSERT_EQ(order.size(), 2U);
    first_ = order[0] == a.devnum() ? &a : &b;
    second_ = first_ == &a ? &b : &a;
  }
  TokenDevice *first_ = nullptr;
  TokenDevice *second_ = nullptr;
};

TEST_P(TwoTokensAttached, OnlyTheFirstListedIsUsed) {
  first_->script({bytes(64, 1)});
  second_->script({bytes(64, 2)});
  Bytes out;
  EXPECT_EQ(read(out, 64), 64);
  EXPECT_EQ(out, ramp(64, 1));
  EXPECT_EQ(first_->seen().handle_opens, 1);
  EXPECT_EQ(second_->seen().handle_opens, 0);
}

TEST_P(TwoTokensAttached, WhenTheFirstFailsTheSecondIsNotTried) {
  first_->refuse_start();
  second_->script({bytes(64, 2)});
  Bytes out;
  EXPECT_EQ(read(out, 64), -1);
  EXPECT_THAT(first_->seen().calls, ElementsAre("claim 0", "control", "release 0", "close"));
  EXPECT_THAT(second_->seen().calls, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Busses, TwoTokensAttached,
                         ::testing::Values(TwoTokens{"OnOneBus", 2, 2}, TwoTokens{"OnTwoBusses", 1, 4}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
