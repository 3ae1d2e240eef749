// SPDX-License-Identifier: Apache-2.0
// The emulated token against libusb 0.1 called directly: what the reader's
// tests lean on holds, so that their failures are the reader's.
#include <usb.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/token_e2e/token_fixture.h"

using ::testing::ElementsAre;
using token_e2e::BulkReply;

namespace {

// Checks the emulated token through direct libusb 0.1 calls. The tests attach and script a token,
// look it up with find, drive its handle, and compare both the returned values and the calls the
// token recorded. Attaching comes before find, because find scans the busses when it is called. A
// handle's close is awaited before the record is read, so that "close" is in it.
constexpr int kTimeoutMs = 5000;
constexpr std::chrono::seconds kClosePatience{10};

// Scans afresh, then returns the first device in libusb's list that matches both numbers, or null.
// The pointer belongs to libusb's list, so the caller does not free it.
struct usb_device *find(int vendor, int product) {
  usb_init();
  usb_find_busses();
  usb_find_devices();
  for (usb_bus *bus = usb_busses; bus != nullptr; bus = bus->next) {
    for (struct usb_device *dev = bus->devices; dev != nullptr; dev = dev->next) {
      if (dev->descriptor.idVendor == vendor && dev->descriptor.idProduct == product) return dev;
    }
  }
  return nullptr;
}

using Emulation = TokenTest;

TEST_F(Emulation, LibusbFindsTheTokenAndGetsTheScriptedReads) {
  auto &token = attach(3, kToken);
  // Replies are used in order, one per bulk read: full, longer than asked, empty, failed.
  token.script({BulkReply::data(ramp(512, 0)), BulkReply::data(ramp(100, 7)), BulkReply::data({}),
                BulkReply::error()});
  struct usb_device *dev = find(kToken.vendor, kToken.product);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->devnum, token.devnum());
  EXPECT_EQ(dev->config[0].interface[0].altsetting[0].endpoint[0].bEndpointAddress, 0x82);

  usb_dev_handle *handle = usb_open(dev);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(usb_claim_interface(handle, 0), 0);
  EXPECT_EQ(usb_control_msg(handle, 0x41, 5, 0, 0, nullptr, 0, kTimeoutMs), 0);
  // Request 6 is refused where 5 was accepted, yet both are recorded as "control".
  EXPECT_LT(usb_control_msg(handle, 0x41, 6, 0, 0, nullptr, 0, kTimeoutMs), 0);
  std::vector<char> buf(8192);
  // The caller passes endpoint 2; libusb adds the direction bit 0x80, hence 0x82 in the record.
  EXPECT_EQ(usb_bulk_read(handle, 2, buf.data(), 640, kTimeoutMs), 512);
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 512), ramp(512, 0));
  // The 100-byte reply is cut to the 64 asked for. The other 36 bytes are dropped: the next read
  // gets the empty reply.
  EXPECT_EQ(usb_bulk_read(handle, 2, buf.data(), 64, kTimeoutMs), 64);
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 64), ramp(64, 7));
  EXPECT_EQ(usb_bulk_read(handle, 2, buf.data(), 640, kTimeoutMs), 0);
  EXPECT_LT(usb_bulk_read(handle, 2, buf.data(), 640, kTimeoutMs), 0);
  EXPECT_EQ(usb_release_interface(handle, 0), 0);
  // Releasing the interface is not closing the handle, so this wait must run out with false.
  EXPECT_FALSE(token.all_closed(std::chrono::milliseconds(200))) << "a close seen before it happened";
  usb_close(handle);

  EXPECT_TRUE(token.all_closed(kClosePatience));
  auto seen = token.seen();
  EXPECT_THAT(seen.calls, ElementsAre("claim 0", "control", "control", "bulk-in 0x82 640", "bulk-in 0x82 64",
                                      "bulk-in 0x82 640", "bulk-in 0x82 640", "release 0", "close"));
  EXPECT_EQ(seen.handle_opens, 1);
  EXPECT_EQ(seen.handle_closes, 1);
}

// An empty testbed still has its busses, so the scan never reaches the
// machine's own devices.
TEST_F(Emulation, ScanSeesTheTestbedsEmptyBusses) {
  usb_init();
  usb_find_busses();
  usb_find_devices();
  std::vector<std::string> busses;
  for (usb_bus *bus = usb_busses; bus != nullptr; bus = bus->next) {
    busses.emplace_back(bus->dirname);
    EXPECT_EQ(bus->devices, nullptr) << bus->dirname;
  }
  EXPECT_THAT(busses, ::testing::UnorderedElementsAre("001", "002", "003", "004"));
}

TEST_F(Emulation, SilentTokenTimesOutAndTheReadIsDiscarded) {
  auto &token = attach(1, kToken);
  token.script({BulkReply::silence()});
  struct usb_device *dev = find(kToken.vendor, kToken.product);
  ASSERT_NE(dev, nullptr);
  usb_dev_handle *handle = usb_open(dev);
  ASSERT_NE(handle, nullptr);
  char buf[64];
  constexpr int kShortTimeoutMs = 200;
  // When the time-out expires libusb cancels the pending transfer, which the token records as
  // "discard" before the close.
  EXPECT_LT(usb_bulk_read(handle, 2, buf, sizeof buf, kShortTimeoutMs), 0);
  usb_close(handle);
  EXPECT_TRUE(token.all_closed(kClosePatience));
  EXPECT_THAT(token.seen().calls, ElementsAre("bulk-in 0x82 64", "discard", "close"));
}

}  // namespace
