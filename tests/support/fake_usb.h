/* SPDX-License-Identifier: Apache-2.0 */
// A stand-in for the libusb 0.1 functions, linked into a test program so that
// libfips.so's calls bind to it: the busses and devices it publishes, and what
// each device answers, are whatever the test set. Every call is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake_usb {

// One bulk read: `bytes` land at the start of the buffer, `result` is what the
// read returns (it may claim more or less than it wrote).
struct Read {
  int result;
  std::vector<unsigned char> bytes;
};

struct Device {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool open_fails = false;
  int claim_result = 0;
  int control_result = 0;
  // Served in order across opens, as one stream; after the last, every read times out.
  std::vector<Read> reads;
};

struct Bus {
  std::vector<Device> devices;
};

inline constexpr int kTimedOut = -110;

// Removes every bus and device and forgets the calls.
void reset();
// The busses a fresh enumeration finds; devices are named "bbb/ddd" from 1.
void attach(std::vector<Bus> busses);
// A token of the first accepted pair on one bus, serving these reads.
void attach_token(std::vector<Read> reads);
// A read that writes `size` bytes of `value` and returns `size`.
Read bytes(int size, unsigned char value);

// Every call in order, as "usb_open 001/002", "usb_bulk_read 001/002 2 640 5000", ...
// A bulk read whose buffer was not all zero when it began is marked " dirty".
const std::vector<std::string> &calls();
// How many devices are open now.
int open_handles();

}  // namespace fake_usb
