// SPDX-License-Identifier: Apache-2.0
// Raw bytes from the USB entropy token, through libusb 0.1. Every call finds
// the token afresh, starts it, reads what was asked and closes it again.
#include <usb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fips/entropy.h"
#include "util/token_ids.h"
#include "util/wiped.h"

namespace {

constexpr int kTokenInterface = 0;
constexpr int kStartRequestType = 0x41;  // host to device, vendor, recipient interface
constexpr int kStartRequest = 5;
constexpr int kBulkEndpoint = 2;
constexpr int kTransferTimeoutMs = 5000;
constexpr int kTransferSize = 8192;
constexpr int kHalfLimit = kTransferSize / 2;
constexpr int kReadGranule = 32;

// Owns the open token: interface 0 is released and the handle closed on every
// path, also when the claim itself failed.
class TokenHandle {
 public:
  explicit TokenHandle(usb_dev_handle *handle) noexcept : handle_(handle) {}
  ~TokenHandle() {
    if (handle_ == nullptr) return;
    usb_release_interface(handle_, kTokenInterface);
    usb_close(handle_);
  }
  TokenHandle(const TokenHandle &) = delete;
  TokenHandle &operator=(const TokenHandle &) = delete;

  usb_dev_handle *get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

 private:
  usb_dev_handle *handle_;
};

bool is_token(const usb_device_descriptor &descriptor) noexcept {
  return fips::is_accepted_token(descriptor.idVendor, descriptor.idProduct);
}

// The first token in bus order, then device order; later ones are never tried.
struct usb_device *find_token() noexcept {
  for (usb_bus *bus = usb_busses; bus != nullptr; bus = bus->next) {
    for (struct usb_device *device = bus->devices; device != nullptr; device = device->next) {
      if (is_token(device->descriptor)) return device;
    }
  }
  return nullptr;
}

// What each bulk read asks for: half the count (at most half the buffer)
// raised to a multiple of 32, doubled. A count of 1 would ask for nothing and
// never be served, so one granule is the least.
int read_length(int count) noexcept {
  int half = count <= kHalfLimit ? count / 2 : kHalfLimit;
  int granules = std::max((half + kReadGranule - 1) / kReadGranule, 1);
  return 2 * granules * kReadGranule;
}

}  // namespace

extern "C" int fips_read_entropy(unsigned char *out, int count) noexcept {
  if (out == nullptr && count > 0) return -1;

  usb_init();
  usb_find_busses();
  usb_find_devices();
  struct usb_device *device = find_token();
  if (device == nullptr) return -1;

  TokenHandle token(usb_open(device));
  if (!token) return -1;
  if (usb_claim_interface(token.get(), kTokenInterface) < 0) return -1;
  if (usb_control_msg(token.get(), kStartRequestType, kStartRequest, 0, 0, nullptr, 0, kTransferTimeoutMs) <
      0)
    return -1;

  const int length = read_length(count);
  // What the token sent is raw seed material, also the part that was dropped.
  fips::Wiped<unsigned char[kTransferSize]> transfer;
  int gathered = 0;
  while (gathered < count) {
    std::memset(transfer.get(), 0, transfer.size());
    int n = usb_bulk_read(token.get(), kBulkEndpoint, reinterpret_cast<char *>(transfer.data()), length,
                          kTransferTimeoutMs);
    if (n <= 0) return -1;
    // A device claiming more than was asked has not filled more of the buffer.
    int taken = std::min({n, length, count - gathered});
    std::memcpy(out + gathered, transfer.get(), static_cast<std::size_t>(taken));
    gathered += taken;
  }
  return gathered;
}
