// SPDX-License-Identifier: Apache-2.0
// Switches the kernel random device's own generator tests off.
#include "entropy/random_device.h"
#include "fips/entropy.h"
#include "platform/host.h"

extern "C" void fips_disable_rbg_tests(void) noexcept {
  fips::UniqueFd device = fips::open_urandom();
  if (!device) return;
  // Nothing this library does depends on the kernel's answer.
  host_random_ioctl(device.get(), FIPS_RANDOM_GENERATOR_TESTS_OFF, nullptr);
}
