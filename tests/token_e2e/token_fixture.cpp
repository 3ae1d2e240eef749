// SPDX-License-Identifier: Apache-2.0
#include "tests/token_e2e/token_fixture.h"

#include <string>

// Gives a test its own testbed and stops it with the reason when USB access is not redirected.
void TokenTest::SetUp() {
  usb_ = std::make_unique<token_e2e::EmulatedUsb>();
  std::string why;
  ASSERT_TRUE(usb_->redirected(&why)) << why;
}

void TokenTest::TearDown() { usb_.reset(); }

std::vector<std::uint8_t> ramp(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(n);
  // The cast wraps at 256: in ramp(512, 0), byte 256 is 0 again.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}
