/* SPDX-License-Identifier: Apache-2.0 */
// A test with a fresh umockdev testbed of its own, in which the test attaches
// emulated tokens. The test fails, rather than skips, when the process does not
// run under umockdev: without it the USB scan would reach the machine's devices.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/token_e2e/emulated_token.h"

// umockdev keeps descriptors of its own open for as long as a testbed lives
// (and one past it), so descriptors are counted around each call of the code
// under test rather than around the whole test.
class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  token_e2e::TokenDevice &attach(int bus, token_e2e::UsbId id) { return usb_->attach(bus, id); }

  std::unique_ptr<token_e2e::EmulatedUsb> usb_;
};

inline constexpr token_e2e::UsbId kToken{0x12d8, 0x0001};
inline constexpr token_e2e::UsbId kOtherToken{0x22a7, 0x3001};

// `n` bytes counting up from `first`, so that every slice of a reply is told apart.
std::vector<std::uint8_t> ramp(std::size_t n, std::uint8_t first);
