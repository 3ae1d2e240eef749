// SPDX-License-Identifier: Apache-2.0
#include "frame/command_traits.h"

#include <array>

namespace fipsctl {
namespace {

constexpr bool kJson = true;
constexpr bool kHolds = true;
constexpr bool kShutDownToo = true;

// A shut-down unit refuses everything that changes it or uses its keys, devices,
// console or token, as the appliance would until it is power-cycled; `restart`
// and `init` (whose --force replaces a unit whatever its state) bring it back.
constexpr std::array kTable = {
    CommandTraits{"help", false, false, kShutDownToo},
    CommandTraits{"completion", false, false, kShutDownToo},
    CommandTraits{"init", false, kHolds, kShutDownToo},
    CommandTraits{"enable", false, kHolds, false},
    CommandTraits{"disable", false, kHolds, false},
    CommandTraits{"token-mode", false, kHolds, false},
    CommandTraits{"restart", false, kHolds, kShutDownToo},
    CommandTraits{"fips-cc", false, kHolds, false},
    CommandTraits{"status", kJson, false, kShutDownToo},
    CommandTraits{"events", kJson, false, kShutDownToo},
    CommandTraits{"zero", false, kHolds, false},
    CommandTraits{"zero-dir", false, kHolds, false},
    CommandTraits{"remove-ssh-keys", false, kHolds, false},
    CommandTraits{"console", false, kHolds, false},
    // Its --console form writes the unit's console.
    CommandTraits{"stack", false, kHolds, false},
    CommandTraits{"interfaces", false, kHolds, false},
    CommandTraits{"error-mode", false, kHolds, false},
    CommandTraits{"reboot", false, kHolds, false},
    // The unit's key: reports only, but no key is used on a shut-down unit.
    CommandTraits{"encode", false, false, false},
    CommandTraits{"decode", false, false, false},
    CommandTraits{"lookahead", false, false, kShutDownToo},
    CommandTraits{"lookahead-v53", false, false, kShutDownToo},
    CommandTraits{"seal-config", kJson, kHolds, false},
    // A verdict on the seal, never on one that disable is zeroizing in place.
    CommandTraits{"check-config", kJson, kHolds, false},
    CommandTraits{"md5", kJson, false, kShutDownToo},
    CommandTraits{"copy", false, kHolds, false},
    // Reads the installed images, as status does.
    CommandTraits{"check-firmware", false, false, kShutDownToo},
    // Splits the trailer off into the unit's /tmp and writes the signature record.
    CommandTraits{"check-image", false, kHolds, false},
    CommandTraits{"sign-image", false, kHolds, false},
    CommandTraits{"rsa-test", false, false, kShutDownToo},
    CommandTraits{"dh-check", false, false, kShutDownToo},
    CommandTraits{"selftest", kJson, kHolds, false},
    // The token is one device: one reader at a time. Its JSON form is its own
    // --json after --assess.
    CommandTraits{"read-entropy", false, kHolds, false},
    CommandTraits{"collect-entropy", false, kHolds, false},
    CommandTraits{"rct", false, false, kShutDownToo},
    CommandTraits{"assess-entropy", kJson, false, kShutDownToo},
    CommandTraits{"entropy-evidence", false, false, kShutDownToo},
    CommandTraits{"seed", false, kHolds, false},
    CommandTraits{"reseed", false, kHolds, false},
    CommandTraits{"test-prng", false, kHolds, false},
    CommandTraits{"rng-fail", false, kHolds, false},
    CommandTraits{"rng-test", false, kHolds, false},
    CommandTraits{"disable-rbg-tests", false, kHolds, false},
};

}  // namespace

const CommandTraits *command_traits(std::string_view name) {
  for (const CommandTraits &traits : kTable) {
    if (traits.name == name) return &traits;
  }
  return nullptr;
}

}  // namespace fipsctl
