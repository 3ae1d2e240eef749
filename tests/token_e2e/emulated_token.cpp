// SPDX-License-Identifier: Apache-2.0
#include "tests/token_e2e/emulated_token.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "tests/token_e2e/testbed_mark.h"

namespace token_e2e {
namespace {

// Plays a USB token behind umockdev: ioctls and reads on the device node arrive as signals, and
// on_ioctl and on_read pass them to the TokenDevice that owns the handler. A bulk read takes two
// steps: submit picks the reply and parks the URB in pending_, and reap later fills it in and
// hands it back, with discard able to cancel it in between. Requests are noted in seen_ under the
// same mutex that guards the scripted behaviour. EmulatedUsb builds the testbed and its bus
// directories first, and attach then adds devices to it.
constexpr std::uint8_t kBulkInEndpoint = 0x82;
constexpr std::uint8_t kBulkOutEndpoint = 0x02;
constexpr int kUsbfsMajor = 189;
constexpr int kMaxPacket = 64;
// Keys of the values hung on a umockdev client object, so each open descriptor carries its own
// read position and its own mark.
constexpr const char *kDescriptorPos = "token-e2e-descriptor-pos";
constexpr const char *kHandleOpen = "token-e2e-handle-open";

// One counter for the whole process, not one per testbed, so a later EmulatedUsb does not reuse a
// node name.
std::atomic<int> next_devnum{2};

// USB descriptors are little-endian: 0x0200 goes out as 00 02.
void put16(std::vector<std::uint8_t> &out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Seven bytes: length, type, address, transfer type, two bytes of packet size and the interval.
// Bit 7 of the address gives the direction, so 0x82 is endpoint 2 IN and 0x02 is endpoint 2 OUT.
void put_endpoint(std::vector<std::uint8_t> &out, std::uint8_t address) {
  constexpr std::uint8_t kEndpointLength = 7;
  constexpr std::uint8_t kEndpointType = 5;
  constexpr std::uint8_t kBulk = 2;
  out.insert(out.end(), {kEndpointLength, kEndpointType, address, kBulk});
  put16(out, kMaxPacket);
  out.push_back(0);
}

std::string upper_hex(const std::vector<std::uint8_t> &bytes) {
  std::string hex;
  char pair[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    hex += pair;
  }
  return hex;
}

// Follows the pointer stored at `offset` and gives `len` bytes of the memory it names in the host
// program; what is written there goes back to the host.
UMockdevIoctlData *resolve(UMockdevIoctlData *data, std::size_t offset, std::size_t len) {
  return umockdev_ioctl_data_resolve(data, offset, len, nullptr);
}

}  // namespace

// Builds 50 bytes, 18 for the device descriptor and 32 for the configuration with all it contains.
// The same bytes serve the node's reads and the testbed's description of the device, so the two
// agree.
std::vector<std::uint8_t> token_descriptors(UsbId id) {
  std::vector<std::uint8_t> d = {18, 1};  // device descriptor
  put16(d, 0x0200);                       // bcdUSB
  d.insert(d.end(), {0xff, 0, 0, kMaxPacket});
  put16(d, id.vendor);
  put16(d, id.product);
  put16(d, 0x0100);                 // bcdDevice
  d.insert(d.end(), {0, 0, 0, 1});  // no strings, one configuration

  // The total covers the configuration, interface and both endpoint descriptors, 32 bytes; a host
  // uses it to know how much to read, so it must change with any descriptor added below.
  constexpr std::uint16_t kConfigTotal = 9 + 9 + 7 + 7;
  d.insert(d.end(), {9, 2});  // configuration descriptor
  put16(d, kConfigTotal);
  d.insert(d.end(), {1, 1, 0, 0x80, 50});
  d.insert(d.end(), {9, 4, 0, 0, 2, 0xff, 0, 0, 0});  // interface 0, two endpoints
  put_endpoint(d, kBulkInEndpoint);
  put_endpoint(d, kBulkOutEndpoint);
  return d;
}

TokenDevice::TokenDevice(UsbId id, int bus, int devnum)
    : id_(id),
      bus_(bus),
      devnum_(devnum),
      descriptors_(token_descriptors(id)),
      handler_(umockdev_ioctl_base_new()) {
  char node[64];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, devnum);
  node_ = node;
  // The handler keeps a bare `this`, so the object must stay at one address until the destructor
  // disconnects it.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(on_ioctl), this);
  g_signal_connect(handler_, "handle-read", G_CALLBACK(on_read), this);
}

TokenDevice::~TokenDevice() {
  // Disconnecting comes first: the handler is reference counted and may outlive this object, and a
  // late signal must not reach freed members.
  g_signal_handlers_disconnect_by_data(handler_, this);
  // A URB that was submitted but never reaped still holds the reference taken in submit.
  if (pending_ != nullptr) g_object_unref(pending_->urb);
  for (const auto &h : handles_) g_object_unref(h.client);
  g_object_unref(handler_);
}

// Replaces the whole list and starts again at its first reply; replies of the old list not yet
// served are dropped.
void TokenDevice::script(std::vector<BulkReply> replies) {
  std::lock_guard lock(mutex_);
  replies_ = std::move(replies);
  next_reply_ = 0;
}

void TokenDevice::stream(std::function<std::uint8_t()> next) {
  std::lock_guard lock(mutex_);
  stream_ = std::move(next);
}

void TokenDevice::stream_limit(std::size_t reads) {
  std::lock_guard lock(mutex_);
  stream_reads_left_ = reads;
}

void TokenDevice::refuse_claim() {
  std::lock_guard lock(mutex_);
  refuse_claim_ = true;
}

void TokenDevice::refuse_start() {
  std::lock_guard lock(mutex_);
  refuse_start_ = true;
}

Seen TokenDevice::seen() const {
  std::lock_guard lock(mutex_);
  // Closes are only found by asking, so look once more before the copy is taken.
  note_closes();
  return seen_;
}

// Polls every 10 ms. The state is checked before the deadline, so zero patience still gets one
// look, and the lock is dropped before sleeping so that the handler can go on serving the host.
bool TokenDevice::all_closed(std::chrono::milliseconds patience) const {
  constexpr std::chrono::milliseconds kStep{10};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      note_closes();
      if (seen_.handle_closes == seen_.handle_opens) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kStep);
  }
}

// umockdev marks a client disconnected once the host closed its descriptor
// of the node. A handle can only be released before its close, so noting the
// close when it is found keeps the order the device saw.
void TokenDevice::note_closes() const {
  for (auto &h : handles_) {
    // The closed flag makes each handle count once, however often this runs.
    if (h.closed || umockdev_ioctl_client_get_connected(h.client) != FALSE) continue;
    h.closed = true;
    seen_.calls.emplace_back("close");
    ++seen_.handle_closes;
  }
}

int TokenDevice::on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
  static_cast<TokenDevice *>(self)->ioctl(client);
  return TRUE;
}

int TokenDevice::on_read(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
  static_cast<TokenDevice *>(self)->read(client);
  return TRUE;
}

// usbfs hands out the device and configuration descriptors, in this order,
// through read() on the node.
void TokenDevice::read(UMockdevIoctlClient *client) {
  UMockdevIoctlData *buf = umockdev_ioctl_client_get_arg(client);
  // umockdev keeps one client object per open descriptor of the node.
  auto pos = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(client), kDescriptorPos));
  // The position never passes the end, so the subtraction cannot wrap. With 50 bytes in all, a
  // read of 18 leaves the position at 18, a read of 100 then gets 32, and the next gets 0, the end
  // of file.
  std::size_t n = std::min(static_cast<std::size_t>(buf->data_len), descriptors_.size() - pos);
  std::memcpy(buf->data, descriptors_.data() + pos, n);
  g_object_set_data(G_OBJECT(client), kDescriptorPos, reinterpret_cast<void *>(pos + n));
  umockdev_ioctl_client_complete(client, static_cast<long>(n), 0);
}

void TokenDevice::ioctl(UMockdevIoctlClient *client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  std::lock_guard lock(mutex_);
  if (request == USBDEVFS_CONNECTINFO) {
    UMockdevIoctlData *d = resolve(arg, 0, sizeof(usbdevfs_connectinfo));
    usbdevfs_connectinfo info{};
    info.devnum = static_cast<unsigned>(devnum_);
    std::memcpy(d->data, &info, sizeof info);
    umockdev_ioctl_client_complete(client, 0, 0);
    return;
  }
  // The device scan asks for the device number and the hub ports alone;
  // transfers and interface requests come through a handle the program opened.
  const bool transfer = request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE ||
                        request == USBDEVFS_CONTROL || request == USBDEVFS_SUBMITURB;
  // Only the first such request on a client counts as an open; the stored pointer serves merely as
  // a non-null mark.
  if (transfer && g_object_get_data(G_OBJECT(client), kHandleOpen) == nullptr) {
    g_object_set_data(G_OBJECT(client), kHandleOpen, client);
    // The extra reference keeps the client object valid after the host closes its descriptor,
    // which note_closes needs to ask whether it is still connected.
    handles_.push_back({static_cast<UMockdevIoctlClient *>(g_object_ref(client)), false});
    ++seen_.handle_opens;
  }
  if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE) {
    UMockdevIoctlData *d = resolve(arg, 0, sizeof(unsigned));
    unsigned intf = 0;
    std::memcpy(&intf, d->data, sizeof intf);
    const bool claim = request == USBDEVFS_CLAIMINTERFACE;
    seen_.calls.push_back((claim ? "claim " : "release ") + std::to_string(intf));
    // Only interface 0 exists: claiming 1 gives EBUSY and releasing 1 gives EINVAL. refuse_claim_
    // affects claims alone, so a release of 0 still succeeds.
    const bool refused = intf != 0 || (claim && refuse_claim_);
    umockdev_ioctl_client_complete(client, refused ? -1 : 0, refused ? (claim ? EBUSY : EINVAL) : 0);
    return;
  }
  if (request == USBDEVFS_CONTROL) return control(client, arg);
  if (request == USBDEVFS_SUBMITURB) return submit(client, arg);
  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) return reap(client, arg);
  if (request == USBDEVFS_DISCARDURB) return discard(client);
  // Anything else (the hub port query of the device scan included) is not
  // this device's: the kernel's answer for a plain device.
  umockdev_ioctl_client_complete(client, -1, ENOTTY);
}

void TokenDevice::control(UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
  UMockdevIoctlData *d = resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
  usbdevfs_ctrltransfer ct{};
  std::memcpy(&ct, d->data, sizeof ct);
  ControlRequest r{ct.bRequestType, ct.bRequest, ct.wValue,         ct.wIndex,
                   ct.wLength,      ct.timeout,  ct.data != nullptr};
  // Recorded before it is judged, so stalled requests show up in seen() too.
  seen_.controls.push_back(r);
  seen_.calls.emplace_back("control");
  constexpr int kStartType = 0x41;
  constexpr int kStartRequest = 5;
  // Type 0x41 is a vendor request to an interface, host to device. Every field has to match, and
  // no data stage may be present.
  const bool start = r.request_type == kStartType && r.request == kStartRequest && r.value == 0 &&
                     r.index == 0 && r.length == 0 && !r.has_data;
  // The token knows one request; it stalls every other, as does a refusing one.
  if (!start || refuse_start_) {
    umockdev_ioctl_client_complete(client, -1, EPIPE);
    return;
  }
  umockdev_ioctl_client_complete(client, 0, 0);
}

void TokenDevice::submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
  UMockdevIoctlData *urb_data = resolve(arg, 0, sizeof(usbdevfs_urb));
  usbdevfs_urb urb{};
  std::memcpy(&urb, urb_data->data, sizeof urb);
  char call[48];
  std::snprintf(call, sizeof call, "bulk-in 0x%02x %d", urb.endpoint, urb.buffer_length);
  seen_.calls.emplace_back(call);
  // One URB at a time: a second submit before the first is reaped gets EINVAL. Such a refusal
  // appears in calls but not in bulk_lengths.
  if (urb.type != USBDEVFS_URB_TYPE_BULK || urb.endpoint != kBulkInEndpoint || urb.buffer_length < 0 ||
      pending_ != nullptr) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  seen_.bulk_lengths.push_back(urb.buffer_length);
  // The error stands when the script is used up and no stream takes over.
  BulkReply reply = BulkReply::error();
  if (next_reply_ < replies_.size()) {
    reply = replies_[next_reply_++];
  } else if (stream_ && stream_reads_left_ > 0) {
    // Scripted replies do not use up this allowance, which starts at SIZE_MAX and so has no
    // practical limit unless stream_limit sets one.
    --stream_reads_left_;
    reply = BulkReply::data(std::vector<std::uint8_t>(static_cast<std::size_t>(urb.buffer_length)));
    for (auto &b : reply.bytes) b = stream_();
  }
  if (reply.kind == BulkReply::Kind::kError) {
    umockdev_ioctl_client_complete(client, -1, EPIPE);
    return;
  }
  auto pending = std::make_unique<PendingUrb>();
  // The URB must outlive this ioctl, since reap writes its result into it later.
  pending->urb = static_cast<UMockdevIoctlData *>(g_object_ref(urb_data));
  pending->reply = reply;
  pending_ = std::move(pending);
  umockdev_ioctl_client_complete(client, 0, 0);
}

// Completes the pending URB with the reply's bytes (cut to what the host
// asked), or, for a silent token, only once the host discarded it.
void TokenDevice::reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
  // Nothing to hand over yet. The blocking reap gets the same EAGAIN as the non-blocking one, so
  // the handler never waits with the lock held.
  if (pending_ == nullptr || (pending_->reply.kind == BulkReply::Kind::kSilence && !pending_->discarded)) {
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return;
  }
  auto *urb = reinterpret_cast<usbdevfs_urb *>(pending_->urb->data);
  urb->actual_length = 0;
  urb->status = 0;
  if (pending_->discarded) {
    // The status the kernel gives an unlinked URB. It applies to a data reply as well: discarded
    // before the reap, its bytes are not delivered.
    urb->status = -ENOENT;
  } else {
    const auto &bytes = pending_->reply.bytes;
    // A reply of 100 bytes to a read of 64 delivers 64 and the rest is lost; 10 bytes to the same
    // read make a short read with actual_length 10.
    const auto n = std::min(bytes.size(), static_cast<std::size_t>(urb->buffer_length));
    if (n > 0) {
      UMockdevIoctlData *buf = resolve(pending_->urb, offsetof(usbdevfs_urb, buffer), urb->buffer_length);
      std::memcpy(buf->data, bytes.data(), n);
    }
    urb->actual_length = static_cast<int>(n);
  }
  UMockdevIoctlData *out = resolve(arg, 0, sizeof(void *));
  // The host recognises its transfer by the URB's address, so it gets back the very URB it
  // submitted.
  umockdev_ioctl_data_set_ptr(out, 0, pending_->urb);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(pending_->urb);
  // Emptying the slot is what lets submit accept the next read.
  pending_.reset();
}

void TokenDevice::discard(UMockdevIoctlClient *client) {
  seen_.calls.emplace_back("discard");
  if (pending_ == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  // The URB stays pending, now marked, until reap returns it; usbfs likewise reports a cancelled
  // URB through a reap.
  pending_->discarded = true;
  umockdev_ioctl_client_complete(client, 0, 0);
}

EmulatedUsb::EmulatedUsb()
    : testbed_(umockdev_testbed_new()), root_(umockdev_testbed_get_root_dir(testbed_)) {
  const std::filesystem::path usbfs = root_ + kUsbfsRoot;
  char bus[8];
  for (int i = 1; i <= kBuses; ++i) {
    std::snprintf(bus, sizeof bus, "%03d", i);
    std::filesystem::create_directories(usbfs / bus);
  }
  // The mark is written through the testbed's real directory; redirected() later looks for it
  // under the plain usbfs path.
  std::FILE *mark = std::fopen((usbfs / kTestbedMark).c_str(), "w");
  if (mark == nullptr) std::abort();
  std::fclose(mark);
  // libusb 0.1 looks here first; a path set for the machine would lead it elsewhere.
  setenv("USB_DEVFS_PATH", kUsbfsRoot, 1);
}

EmulatedUsb::~EmulatedUsb() {
  // Detach before the devices go, so the testbed no longer routes a node to a handler whose device
  // is destroyed.
  for (auto &dev : devices_) umockdev_testbed_detach_ioctl(testbed_, dev->node().c_str(), nullptr);
  devices_.clear();
  g_object_unref(testbed_);
}

bool EmulatedUsb::redirected(std::string *why) const {
  const char *preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::string_view(preload).find("libumockdev-preload") == std::string_view::npos) {
    *why = "umockdev's preload library is not loaded (run under umockdev-wrapper)";
    return false;
  }
  const std::string mark = std::string(kUsbfsRoot) + "/" + kTestbedMark;
  // The path is given without the testbed's root, so the mark is found only if the preload library
  // really redirects this process; the environment variable alone would not prove it.
  if (::access(mark.c_str(), F_OK) != 0) {
    *why = "umockdev's preload library is loaded but " + std::string(kUsbfsRoot) +
           " is not the testbed's (a static or set-uid program, or a preload that failed)";
    return false;
  }
  return true;
}

bool EmulatedUsb::all_closed(std::chrono::milliseconds patience) const {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (const auto &dev : devices_) {
    // All devices share one deadline: with 100 ms of patience, if the first takes 70, the second
    // has about 30. The clamp to zero still gives a late device one check.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!dev->all_closed(std::max(left, std::chrono::milliseconds(0)))) return false;
  }
  return true;
}

TokenDevice &EmulatedUsb::attach(int bus, UsbId id) {
  if (bus < 1 || bus > kBuses) std::abort();
  const int devnum = next_devnum++;
  auto dev = std::make_unique<TokenDevice>(id, bus, devnum);
  char text[1024];
  const std::string hex = upper_hex(token_descriptors(id));
  char bus_dir[16];
  std::snprintf(bus_dir, sizeof bus_dir, "%03d/%03d", bus, devnum);
  std::snprintf(text, sizeof text,
                "P: /devices/pci0000:00/usb%d/%d-%d\n"
                "N: bus/usb/%s=%s\n"
                "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=%s\n"
                "A: idVendor=%04x\nA: idProduct=%04x\nA: busnum=%d\nA: devnum=%d\nA: dev=%d:%d\n"
                "H: descriptors=%s\n",
                bus, bus, devnum, bus_dir, hex.c_str(), dev->node().c_str(), id.vendor, id.product, bus,
                devnum, kUsbfsMajor, (bus - 1) * 128 + devnum - 1, hex.c_str());
  GError *error = nullptr;
  // The node has to exist in the testbed before a handler can be attached to it; the second call
  // is skipped if the first fails.
  if (!umockdev_testbed_add_from_string(testbed_, text, &error) ||
      !umockdev_testbed_attach_ioctl(testbed_, dev->node().c_str(), dev->handler(), &error)) {
    std::fprintf(stderr, "umockdev: %s\n", error != nullptr ? error->message : "?");
    std::abort();
  }
  // The vector holds pointers, so the reference returned here stays valid when later devices make
  // it grow.
  devices_.push_back(std::move(dev));
  return *devices_.back();
}

}  // namespace token_e2e
