// SPDX-License-Identifier: Apache-2.0
#include "input/token_identity.h"

#include <usb.h>

#include <cstdio>

#include "util/token_ids.h"

namespace fipsctl {

std::string token_identity() {
  usb_init();
  if (usb_find_busses() < 0 || usb_find_devices() < 0) return "unknown";
  for (usb_bus *bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
    for (struct usb_device *device = bus->devices; device != nullptr; device = device->next) {
      if (!fips::is_accepted_token(device->descriptor.idVendor, device->descriptor.idProduct)) continue;
      char ids[64];
      std::snprintf(ids, sizeof ids, "vendor 0x%04x, product 0x%04x", device->descriptor.idVendor,
                    device->descriptor.idProduct);
      return std::string(ids) + ", bus " + bus->dirname + ", device " + device->filename;
    }
  }
  return "unknown";
}

}  // namespace fipsctl
