// SPDX-License-Identifier: Apache-2.0
#include "tests/support/fake_usb.h"

#include <usb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>

namespace fake_usb {
namespace {

// Answers the libusb 0.1 calls from one shared state that attach or attach_token fills, and
// records each call as a line of text. Attached devices stay unseen until usb_find_busses and then
// usb_find_devices link their published structs into usb_busses. usb_open maps a published struct
// back to its FakeDevice and hands out that address as the handle, which the later calls cast
// back. Published pointers and handles therefore hold only until the next attach or reset destroys
// the devices.
struct FakeDevice {
  Device config;
  std::string name;
  // Kept with the device, not the handle, so closing and reopening goes on with the next read
  // instead of starting over.
  std::size_t next_read = 0;
  struct usb_device published {};
};

struct FakeBus {
  std::list<FakeDevice> devices;  // stable addresses: libusb's lists point into them
  usb_bus published{};
};

// attach replaces only the busses; the calls, the open count and busses_found last until reset.
struct State {
  std::list<FakeBus> busses;
  std::vector<std::string> calls;
  bool busses_found = false;
  int open = 0;
};

State &state() {
  static State s;
  return s;
}

void record(std::string call) { state().calls.push_back(std::move(call)); }

// Only a cast, so a null handle stays null and callers must test for it before using the result.
FakeDevice *device_of(usb_dev_handle *handle) { return reinterpret_cast<FakeDevice *>(handle); }

std::string name_of(usb_dev_handle *handle) {
  return handle != nullptr ? device_of(handle)->name : std::string("(null)");
}

// Links the published lists as libusb does: busses after usb_find_busses,
// each bus's devices after usb_find_devices.
void publish(bool with_devices);

}  // namespace

void reset() {
  state() = State{};
  // The list head points into the busses just destroyed, so it must not outlive them.
  usb_busses = nullptr;
}

void attach(std::vector<Bus> busses) {
  State &s = state();
  s.busses.clear();
  usb_busses = nullptr;
  int bus_number = 0;
  for (Bus &bus : busses) {
    FakeBus &fake = s.busses.emplace_back();
    ++bus_number;
    std::snprintf(fake.published.dirname, sizeof fake.published.dirname, "%03d", bus_number);
    int device_number = 0;
    for (Device &device : bus.devices) {
      // Built in place in its list before it is filled, because the addresses of the published
      // structs are handed out and must not change afterwards.
      FakeDevice &d = fake.devices.emplace_back();
      d.config = std::move(device);
      char name[32];
      // The increment happens here, so the filename below uses the same number: the second device
      // of the first bus is named "001/002" and has the filename "002".
      std::snprintf(name, sizeof name, "%03d/%03d", bus_number, ++device_number);
      d.name = name;
      std::snprintf(d.published.filename, sizeof d.published.filename, "%03d", device_number);
      d.published.descriptor.idVendor = d.config.vendor;
      d.published.descriptor.idProduct = d.config.product;
      d.published.bus = &fake.published;
    }
  }
}

// The token is the sole device, so its calls are recorded under the name "001/001".
void attach_token(std::vector<Read> reads) {
  Device token;
  token.vendor = 0x12d8;
  token.product = 0x0001;
  token.reads = std::move(reads);
  attach({Bus{{token}}});
}

Read bytes(int size, unsigned char value) {
  return Read{size, std::vector<unsigned char>(static_cast<std::size_t>(size), value)};
}

const std::vector<std::string> &calls() { return state().calls; }
int open_handles() { return state().open; }

namespace {

// Rebuilds every link from nothing, so enumerating again adds no duplicates. With two busses, the
// first is stored in usb_busses and the second in the first one's next; devices are chained the
// same way below their bus.
void publish(bool with_devices) {
  usb_bus *previous_bus = nullptr;
  usb_busses = nullptr;
  for (FakeBus &bus : state().busses) {
    bus.published.prev = previous_bus;
    bus.published.next = nullptr;
    // A bus search alone leaves each bus without devices, even if an earlier device search had
    // linked them.
    bus.published.devices = nullptr;
    (previous_bus != nullptr ? previous_bus->next : usb_busses) = &bus.published;
    previous_bus = &bus.published;
    if (!with_devices) continue;
    struct usb_device *previous = nullptr;
    for (FakeDevice &device : bus.devices) {
      device.published.prev = previous;
      device.published.next = nullptr;
      (previous != nullptr ? previous->next : bus.published.devices) = &device.published;
      previous = &device.published;
    }
  }
}

// Compares addresses without reading through the pointer, so null or a foreign struct just gives
// nullptr.
FakeDevice *find(struct usb_device *published) {
  for (FakeBus &bus : state().busses) {
    for (FakeDevice &device : bus.devices) {
      if (&device.published == published) return &device;
    }
  }
  return nullptr;
}

}  // namespace
}  // namespace fake_usb

using fake_usb::device_of;
using fake_usb::name_of;
using fake_usb::record;
using fake_usb::state;

// usb.h declares the list outside its extern "C" block; the name is the same.
struct usb_bus *usb_busses = nullptr;

extern "C" {

void usb_init(void) { record("usb_init"); }

int usb_find_busses(void) {
  record("usb_find_busses");
  state().busses_found = true;
  fake_usb::publish(false);
  return static_cast<int>(state().busses.size());
}

int usb_find_devices(void) {
  record("usb_find_devices");
  // Devices are reached through their bus, so before a bus search there is nothing to hang them
  // on.
  if (!state().busses_found) return 0;
  fake_usb::publish(true);
  return 0;
}

usb_dev_handle *usb_open(struct usb_device *dev) {
  fake_usb::FakeDevice *device = fake_usb::find(dev);
  record("usb_open " + (device != nullptr ? device->name : std::string("(unknown)")));
  // A refused open is recorded but not counted, so open_handles() counts just the handles that
  // were given out.
  if (device == nullptr || device->config.open_fails) return nullptr;
  ++state().open;
  return reinterpret_cast<usb_dev_handle *>(device);
}

int usb_close(usb_dev_handle *dev) {
  record("usb_close " + name_of(dev));
  if (dev != nullptr) --state().open;
  return 0;
}

int usb_claim_interface(usb_dev_handle *dev, int interface) {
  record("usb_claim_interface " + name_of(dev) + " " + std::to_string(interface));
  return dev != nullptr ? device_of(dev)->config.claim_result : -1;
}

int usb_release_interface(usb_dev_handle *dev, int interface) {
  record("usb_release_interface " + name_of(dev) + " " + std::to_string(interface));
  return 0;
}

int usb_control_msg(usb_dev_handle *dev, int requesttype, int request, int value, int index, char *bytes,
                    int size, int timeout) {
  char args[96];
  std::snprintf(args, sizeof args, " 0x%02x %d %d %d %s %d %d", static_cast<unsigned>(requesttype), request,
                value, index, bytes == nullptr ? "null" : "data", size, timeout);
  record("usb_control_msg " + name_of(dev) + args);
  return dev != nullptr ? device_of(dev)->config.control_result : -1;
}

int usb_bulk_read(usb_dev_handle *dev, int ep, char *bytes, int size, int timeout) {
  // Must look at the buffer before the read fills it. With a size of zero or less the buffer is
  // not touched and counts as clear.
  bool clear = size <= 0 || std::all_of(bytes, bytes + size, [](char c) { return c == 0; });
  record("usb_bulk_read " + name_of(dev) + " " + std::to_string(ep) + " " + std::to_string(size) + " " +
         std::to_string(timeout) + (clear ? "" : " dirty"));
  if (dev == nullptr) return -1;
  fake_usb::FakeDevice *device = device_of(dev);
  // Once the reads are used up, the buffer and the position stay as they are, so later reads time
  // out too.
  if (device->next_read >= device->config.reads.size()) return fake_usb::kTimedOut;
  const fake_usb::Read &read = device->config.reads[device->next_read++];
  // Never writes past the caller's buffer: a Read of 640 bytes asked for with size 64 copies 64,
  // yet still returns its own result. A negative size is raised to 0 first, as the cast would make
  // it huge.
  std::size_t written = std::min(read.bytes.size(), static_cast<std::size_t>(std::max(size, 0)));
  if (written > 0) std::memcpy(bytes, read.bytes.data(), written);
  return read.result;
}

}  // extern "C"
