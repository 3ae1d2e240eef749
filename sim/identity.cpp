// SPDX-License-Identifier: Apache-2.0
// The simulated unit's identity record (nCfg_debug_zone), from its serial-number file.
#include <cerrno>
#include <cstring>

#include "platform/appliance.h"
#include "sim/config_db.h"
#include "sim/in_unit.h"
#include "sim/sim.h"

extern "C" {

// Publishes the serial number through a global pointer to one static record. load_identity nulls
// the pointer first and sets it last, so a missing file or empty first line, both successes, leave
// it null.
struct cfg_debug_zone *nCfg_debug_zone = nullptr;

}  // extern "C"

namespace sim {
namespace {

cfg_debug_zone &identity() {
  static cfg_debug_zone zone{};
  return zone;
}

}  // namespace

bool load_identity(std::string &error) {
  nCfg_debug_zone = nullptr;
  std::string text;
  if (!read_own_file(kSerialFile, text)) {
    if (errno == ENOENT) return true;
    error = "cannot read the serial number " + unit_path(kSerialFile) + ": " + reason(errno);
    return false;
  }
  std::string serial = text.substr(0, text.find('\n'));
  if (serial.empty()) return true;
  std::memset(&identity(), 0, sizeof identity());
  // The zeroed record and the spared last byte keep the text terminated; a longer serial is cut.
  std::strncpy(identity().sn_real, serial.c_str(), sizeof identity().sn_real - 1);
  nCfg_debug_zone = &identity();
  return true;
}

}  // namespace sim
