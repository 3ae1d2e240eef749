// SPDX-License-Identifier: Apache-2.0
#include <climits>
#include <cstddef>
#include <vector>

#include "fips/entropy.h"
#include "tests/support/fake_usb.h"
#include "tests/support/fixture.h"

namespace {

using Calls = std::vector<std::string>;
using fake_usb::Bus;
using fake_usb::Device;
using fake_usb::Read;

// The two vendor and product pairs the tests expect the reader to accept. PairsAreMatchedWhole
// also crosses them, since half of one pair with half of the other must be refused.
constexpr std::uint16_t kVendorA = 0x12d8, kProductA = 0x0001;
constexpr std::uint16_t kVendorB = 0x22a7, kProductB = 0x3001;

Device device(std::uint16_t vendor, std::uint16_t product, std::vector<Read> reads = {}) {
  Device d;
  d.vendor = vendor;
  d.product = product;
  d.reads = std::move(reads);
  return d;
}

Device mouse() { return device(0x046d, 0xc077); }

// Enumeration comes before any device is opened, so a search that finds no token leaves exactly
// these three calls in the log.
const Calls kEnumeration = {"usb_init", "usb_find_busses", "usb_find_devices"};

// The calls of a whole exchange with one device after the enumeration.
Calls exchange(const std::string &name, const Calls &reads, bool started = true) {
  Calls c = kEnumeration;
  c.push_back("usb_open " + name);
  c.push_back("usb_claim_interface " + name + " 0");
  c.push_back("usb_control_msg " + name + " 0x41 5 0 0 null 0 5000");
  if (started) c.insert(c.end(), reads.begin(), reads.end());
  // Release and close are expected even when a read fails, so tests of failing reads compare
  // against the same list as the successful ones.
  c.push_back("usb_release_interface " + name + " 0");
  c.push_back("usb_close " + name);
  return c;
}

// The size is the length asked for, not the number of bytes the read brought.
std::string bulk(const std::string &name, int size) {
  return "usb_bulk_read " + name + " 2 " + std::to_string(size) + " 5000";
}

// The fake bus is state shared by all tests, so it is reset before each one. Tests that loop over
// cases reset it again themselves, because each case compares the whole call log with a single
// exchange.
class TokenReaderTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    fake_usb::reset();
  }
  void TearDown() override {
    // Checked here so that every test, including those where the device fails, also proves that
    // each opened handle was closed.
    EXPECT_EQ(fake_usb::open_handles(), 0) << "a device was left open";
    FipsTest::TearDown();
  }
};

TEST_F(TokenReaderTest, GathersFromShortReadsAndDropsWhatIsLeft) {
  std::vector<unsigned char> first(512, 0x11), second(512, 0x22);
  // The first read leaves 128 of the 640 bytes missing. The second brings 512, of which 128 are
  // used and 384 dropped. Both requests are for 640, not for what is still missing.
  fake_usb::attach_token({Read{512, first}, Read{512, second}});
  std::vector<unsigned char> out(640, 0xEE);

  EXPECT_EQ(fips_read_entropy(out.data(), 640), 640);

  EXPECT_EQ(fake_usb::calls(), exchange("001/001", {bulk("001/001", 640), bulk("001/001", 640)}));
  std::vector<unsigned char> expected(512, 0x11);
  // resize fills only the new elements, so bytes 0 to 511 stay 0x11 and 512 to 639 become 0x22.
  expected.resize(640, 0x22);
  EXPECT_EQ(out, expected);
}

TEST_F(TokenReaderTest, NoTokenOnAnyBusOpensNothing) {
  // The empty bus in the middle must be passed over without ending the search or failing it.
  fake_usb::attach({Bus{{mouse(), mouse()}}, Bus{}, Bus{{mouse()}}});
  unsigned char out[64] = {};
  EXPECT_EQ(fips_read_entropy(out, 64), -1);
  EXPECT_EQ(fake_usb::calls(), kEnumeration);
}

TEST_F(TokenReaderTest, PairsAreMatchedWhole) {
  struct Case {
    std::uint16_t vendor, product;
    bool accepted;
  };
  const Case cases[] = {{kVendorA, kProductA, true},  {kVendorB, kProductB, true},
                        {kVendorA, kProductB, false}, {kVendorB, kProductA, false},
                        {kVendorA, 0x0000, false},    {0x0000, kProductA, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(rec::hex(c.vendor) + ":" + rec::hex(c.product));
    fake_usb::reset();
    // The device has 64 bytes ready in every case, so a refusal can only come from its
    // identifiers.
    fake_usb::attach({Bus{{device(c.vendor, c.product, {fake_usb::bytes(64, 0x5a)})}}});
    unsigned char out[64] = {};
    EXPECT_EQ(fips_read_entropy(out, 64), c.accepted ? 64 : -1);
    EXPECT_EQ(fake_usb::calls(), c.accepted ? exchange("001/001", {bulk("001/001", 64)}) : kEnumeration);
  }
}

TEST_F(TokenReaderTest, OnlyTheFirstTokenInBusThenDeviceOrderIsTried) {
  struct Case {
    const char *what;
    std::vector<Bus> busses;
    std::string tried;
  };
  // The token that cannot be opened comes before a working one. The call must fail without falling
  // back to the second, so the log ends at the first usb_open.
  Device failing = device(kVendorB, kProductB);
  failing.open_fails = true;
  Device good = device(kVendorA, kProductA, {fake_usb::bytes(64, 1)});
  // Names count busses and devices from 1. In the first case the failing token follows a mouse on
  // the second bus, hence 002/002; in the second it is alone there, hence 002/001.
  const Case cases[] = {
      {"two on one bus", {Bus{{mouse()}}, Bus{{mouse(), failing, good}}}, "002/002"},
      {"two on two busses", {Bus{{mouse()}}, Bus{{failing}}, Bus{{good}}}, "002/001"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_usb::reset();
    fake_usb::attach(c.busses);
    unsigned char out[64] = {};
    EXPECT_EQ(fips_read_entropy(out, 64), -1);
    Calls expected = kEnumeration;
    expected.push_back("usb_open " + c.tried);
    EXPECT_EQ(fake_usb::calls(), expected);
  }
}

TEST_F(TokenReaderTest, FailuresOnTheDeviceReleaseAndCloseWhatWasOpened) {
  struct Case {
    const char *what;
    int claim, control;
    Calls tail;
  };
  const std::string d = "001/002";
  // A failed claim skips the control message, yet the interface is still released before the
  // close. A failed start adds only the control message to that list, and neither case reaches a
  // bulk read.
  const Case cases[] = {
      {"claim",
       -16,
       0,
       {"usb_open " + d, "usb_claim_interface " + d + " 0", "usb_release_interface " + d + " 0",
        "usb_close " + d}},
      {"start",
       0,
       -32,
       {"usb_open " + d, "usb_claim_interface " + d + " 0",
        "usb_control_msg " + d + " 0x41 5 0 0 null 0 5000", "usb_release_interface " + d + " 0",
        "usb_close " + d}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_usb::reset();
    Device token = device(kVendorA, kProductA, {fake_usb::bytes(64, 1)});
    token.claim_result = c.claim;
    token.control_result = c.control;
    fake_usb::attach({Bus{{mouse(), token}}});
    unsigned char out[64] = {};
    EXPECT_EQ(fips_read_entropy(out, 64), -1);
    Calls expected = kEnumeration;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(fake_usb::calls(), expected);
  }
}

TEST_F(TokenReaderTest, AReadThatBringsNothingFailsTheCallAndKeepsWhatCame) {
  const std::pair<const char *, Read> endings[] = {
      {"empty", Read{0, {}}}, {"timed out", Read{fake_usb::kTimedOut, {}}}, {"error", Read{-5, {}}}};
  for (const auto &[what, ending] : endings) {
    SCOPED_TRACE(what);
    fake_usb::reset();
    // The third read alone could fill the request, so a reader that carried on after the bad one
    // would return 640 instead of -1. The log must show two reads only.
    fake_usb::attach_token({fake_usb::bytes(100, 0x33), ending, fake_usb::bytes(640, 0x44)});
    std::vector<unsigned char> out(640, 0);
    EXPECT_EQ(fips_read_entropy(out.data(), 640), -1);
    EXPECT_EQ(fake_usb::calls(), exchange("001/001", {bulk("001/001", 640), bulk("001/001", 640)}));
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 100),
              std::vector<unsigned char>(100, 0x33));
    // The first byte past the 100 received keeps its initial zero, so the failed read added
    // nothing.
    EXPECT_EQ(out[100], 0);
  }
}

TEST_F(TokenReaderTest, EachReadAsksForTheCountRaisedToWholeGranules) {
  // Pairs of the count wanted and the length each read must ask for. 100 asks for 128, but one
  // byte past a granule is not raised: 65 asks for 64 and 641 for 640, so both take a second read.
  // The counts above 4096 ask for 8192.
  const std::pair<int, int> cases[] = {{64, 64},     {640, 640},   {100, 128},  {4096, 4096}, {641, 640},
                                       {5000, 8192}, {9000, 8192}, {2, 64},     {63, 64},     {65, 64},
                                       {1, 64},      {3, 64},      {4097, 8192}};
  for (const auto &[count, length] : cases) {
    SCOPED_TRACE(count);
    fake_usb::reset();
    // Reads that return all they were asked for, as often as needed.
    fake_usb::attach_token(std::vector<Read>(4, fake_usb::bytes(length, 0x6b)));
    std::vector<unsigned char> out(static_cast<std::size_t>(count), 0);
    EXPECT_EQ(fips_read_entropy(out.data(), count), count);
    // Division rounded up: 641 bytes in reads of 640 give 1280 / 640 = 2, and 9000 in reads of
    // 8192 also give 2. The four scripted reads therefore cover every case.
    int reads = (count + length - 1) / length;
    EXPECT_EQ(fake_usb::calls(),
              exchange("001/001", Calls(static_cast<std::size_t>(reads), bulk("001/001", length))));
    EXPECT_EQ(out, std::vector<unsigned char>(static_cast<std::size_t>(count), 0x6b));
  }
}

TEST_F(TokenReaderTest, NothingToReadStillStartsTheToken) {
  // With nothing to read, a null output is accepted and the result is 0. The device is still
  // opened, claimed, started, released and closed, with no bulk read in between.
  for (int count : {0, -1, INT_MIN}) {
    SCOPED_TRACE(count);
    fake_usb::reset();
    fake_usb::attach_token({fake_usb::bytes(64, 1)});
    EXPECT_EQ(fips_read_entropy(nullptr, count), 0);
    EXPECT_EQ(fake_usb::calls(), exchange("001/001", {}));
  }
}

TEST_F(TokenReaderTest, NullOutputIsRefusedBeforeTheBusIsTouched) {
  fake_usb::attach_token({fake_usb::bytes(64, 1)});
  EXPECT_EQ(fips_read_entropy(nullptr, 64), -1);
  // With a positive count the null check comes first, so not even the enumeration calls appear.
  EXPECT_TRUE(fake_usb::calls().empty());
}

TEST_F(TokenReaderTest, EveryReadStartsFromACleanBuffer) {
  // The second read claims all 640 bytes but writes only 100: the rest must be
  // zeros, not what the first read left behind.
  fake_usb::attach_token({fake_usb::bytes(640, 0xAA), Read{640, std::vector<unsigned char>(100, 0xBB)}});
  std::vector<unsigned char> out(1280, 0xEE);
  EXPECT_EQ(fips_read_entropy(out.data(), 1280), 1280);
  EXPECT_EQ(fake_usb::calls(), exchange("001/001", {bulk("001/001", 1280), bulk("001/001", 1280)}));
  std::vector<unsigned char> expected(640, 0xAA);
  // The second read fills 640 to 739 with 0xBB. From 740 on, a buffer that was not cleared would
  // show 0xAA from the first read.
  expected.resize(740, 0xBB);
  expected.resize(1280, 0);
  EXPECT_EQ(out, expected);
}

TEST_F(TokenReaderTest, AReadClaimingMoreThanTheBufferTakesOnlyWhatWasAsked) {
  // The request is for 8192 bytes. If the claimed 100000 were believed, the first read would seem
  // to complete all 10000; instead the last 1808 must come from the second read.
  fake_usb::attach_token({Read{100000, std::vector<unsigned char>(8192, 0x21)}, fake_usb::bytes(8192, 0x42)});
  std::vector<unsigned char> out(10000, 0);
  EXPECT_EQ(fips_read_entropy(out.data(), 10000), 10000);
  std::vector<unsigned char> expected(8192, 0x21);
  expected.resize(10000, 0x42);
  EXPECT_EQ(out, expected);
}

TEST_F(TokenReaderTest, AHugeCountEndsWhenTheTokenStops) {
  fake_usb::attach_token({fake_usb::bytes(8192, 7), fake_usb::bytes(8192, 8)});
  // The buffer is far smaller than the count passed. That works only because the script holds two
  // reads of 8192 bytes, which fill it exactly, and the third read brings nothing and ends the
  // call.
  std::vector<unsigned char> out(std::size_t{2} * 8192, 0);
  EXPECT_EQ(fips_read_entropy(out.data(), INT_MAX), -1);
  EXPECT_EQ(fake_usb::calls(),
            exchange("001/001", {bulk("001/001", 8192), bulk("001/001", 8192), bulk("001/001", 8192)}));
  EXPECT_EQ(out[8191], 7);
  EXPECT_EQ(out[8192], 8);
}

}  // namespace
