// SPDX-License-Identifier: Apache-2.0
#include "input/token_identity.h"

#include <usb.h>

#include <cstdio>

namespace fipsctl {
namespace {

// The tokens fips_read_entropy accepts, as include/fips/entropy.h names them.
struct TokenId {
  unsigned short vendor, product;
};
constexpr TokenId kAcceptedTokens[] = {{0x12d8, 0x0001}, {0x22a7, 0x3001}};

bool accepted(const usb_device_descriptor &d) {
  for (const TokenId &id : kAcceptedTokens)
    if (d.idVendor == id.vendor && d.idProduct == id.product) return true;
  return false;
}

}  // namespace

std::string token_identity() {
  usb_init();
  if (usb_find_busses() < 0 || usb_find_devices() < 0) return "unknown";
  for (usb_bus *bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
    for (struct usb_device *device = bus->devices; device != nullptr; device = device->next) {
      if (!accepted(device->descriptor)) continue;
      char ids[64];
      std::snprintf(ids, sizeof ids, "vendor 0x%04x, product 0x%04x", device->descriptor.idVendor,
                    device->descriptor.idProduct);
      return std::string(ids) + ", bus " + bus->dirname + ", device " + device->filename;
    }
  }
  return "unknown";
}

}  // namespace fipsctl
