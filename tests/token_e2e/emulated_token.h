/* SPDX-License-Identifier: Apache-2.0 */
// An entropy token emulated under umockdev: a usbfs device node whose
// descriptors the real libusb reads, and a handler that answers its usbfs
// ioctls as the kernel would for the device. The token serves a scripted list
// of bulk reads and records what it was asked, as the device saw it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using UMockdevTestbed = struct _UMockdevTestbed;
using UMockdevIoctlBase = struct _UMockdevIoctlBase;
using UMockdevIoctlClient = struct _UMockdevIoctlClient;
using UMockdevIoctlData = struct _UMockdevIoctlData;

namespace token_e2e {

struct UsbId {
  std::uint16_t vendor;
  std::uint16_t product;
};

// One answer of the bulk IN endpoint: the bytes it delivers (none is a
// zero-length read), a transfer the kernel refuses (the halted endpoint's
// EPIPE), or silence until the host gives up.
struct BulkReply {
  enum class Kind { kData, kError, kSilence };
  Kind kind = Kind::kData;
  std::vector<std::uint8_t> bytes;

  static BulkReply data(std::vector<std::uint8_t> bytes) { return {Kind::kData, std::move(bytes)}; }
  static BulkReply error() { return {Kind::kError, {}}; }
  static BulkReply silence() { return {Kind::kSilence, {}}; }
};

// A control transfer's setup fields as the device received them.
struct ControlRequest {
  int request_type = 0;
  int request = 0;
  int value = 0;
  int index = 0;
  int length = 0;
  unsigned timeout_ms = 0;
  bool has_data = false;
};

// What the device saw, in order: "claim N", "release N", "control", "bulk-in
// EP LEN" (the length the host asked for), "discard", "close" (of a handle),
// plus the other facts.
struct Seen {
  std::vector<std::string> calls;
  std::vector<ControlRequest> controls;
  std::vector<int> bulk_lengths;
  int handle_opens = 0;  // opens that did more than the scan's descriptor read
  int handle_closes = 0;
};

class TokenDevice {
 public:
  TokenDevice(UsbId id, int bus, int devnum);
  ~TokenDevice();
  TokenDevice(const TokenDevice &) = delete;
  TokenDevice &operator=(const TokenDevice &) = delete;

  // The replies of the next bulk reads; once used up, every read fails,
  // unless the token streams: then it fills every further read with bytes
  // from `next`, which is called with the device's lock held.
  void script(std::vector<BulkReply> replies);
  void stream(std::function<std::uint8_t()> next);
  // A streaming token that fills only `reads` reads, and fails every one after.
  void stream_limit(std::size_t reads);
  void refuse_claim();
  void refuse_start();

  Seen seen() const;
  // Waits until every handle opened on the device is closed again, as the
  // device sees it (umockdev tells of a close a moment after it happened);
  // seen() notes the closes found by then.
  bool all_closed(std::chrono::milliseconds patience) const;

  const std::string &node() const { return node_; }
  int bus() const { return bus_; }
  int devnum() const { return devnum_; }
  UsbId id() const { return id_; }
  UMockdevIoctlBase *handler() const { return handler_; }

 private:
  struct PendingUrb {
    UMockdevIoctlData *urb = nullptr;  // our reference to the host's URB
    BulkReply reply;
    bool discarded = false;
  };

  static int on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
  static int on_read(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);

  void ioctl(UMockdevIoctlClient *client);
  void read(UMockdevIoctlClient *client);
  void control(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
  void submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
  void reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
  void discard(UMockdevIoctlClient *client);
  void note_closes() const;  // with the lock held

  UsbId id_;
  int bus_;
  int devnum_;
  std::string node_;
  std::vector<std::uint8_t> descriptors_;
  UMockdevIoctlBase *handler_;

  mutable std::mutex mutex_;  // the handler runs on umockdev's worker thread
  std::vector<BulkReply> replies_;
  std::size_t next_reply_ = 0;
  std::function<std::uint8_t()> stream_;
  std::size_t stream_reads_left_ = SIZE_MAX;
  bool refuse_claim_ = false;
  bool refuse_start_ = false;
  std::unique_ptr<PendingUrb> pending_;
  struct Handle {
    UMockdevIoctlClient *client;  // our reference
    bool closed;
  };
  mutable std::vector<Handle> handles_;
  mutable Seen seen_;
};

// A umockdev testbed holding emulated tokens. While it lives, /dev of this
// process and of its children (run with umockdev's preload library) is the
// testbed's. Its USB busses exist from the start, empty, so that a scan never
// falls through to the machine's own /dev/bus/usb.
class EmulatedUsb {
 public:
  static constexpr int kBuses = 4;

  EmulatedUsb();
  ~EmulatedUsb();
  EmulatedUsb(const EmulatedUsb &) = delete;
  EmulatedUsb &operator=(const EmulatedUsb &) = delete;

  // False, with the reason, when umockdev does not stand between this
  // process and the machine's devices: the testbed's busses are not what
  // this process sees under /dev/bus/usb.
  bool redirected(std::string *why) const;

  // Adds a device on `bus` (1 to kBuses); every device of the process gets a number of its
  // own, since libusb 0.1 keeps what it learnt of a node name across scans.
  TokenDevice &attach(int bus, UsbId id);

  const std::string &root() const { return root_; }

  // Every handle opened on any device closed again (see TokenDevice::all_closed).
  bool all_closed(std::chrono::milliseconds patience) const;

 private:
  UMockdevTestbed *testbed_;
  std::string root_;
  std::vector<std::unique_ptr<TokenDevice>> devices_;
};

// The usbfs device descriptor and one configuration (interface 0 with bulk
// endpoints 0x82 and 0x02) of a device with `id`.
std::vector<std::uint8_t> token_descriptors(UsbId id);

}  // namespace token_e2e
