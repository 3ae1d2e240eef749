/* SPDX-License-Identifier: Apache-2.0 */
// What the seeding and self-test suites share: byte blocks, the expected
// fallback, and a fixture with a unit whose random device can be fed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fips/mode.h"  // the entropy-token modes the tests set
#include "platform/appliance.h"
#include "tests/support/fake_usb.h"
#include "tests/support/fixture.h"

using Bytes = std::vector<unsigned char>;

// 640 token bytes without any repeated neighbour; `salt` tells blocks apart.
Bytes token_block(int salt);
// The same with ten equal bytes in a row from `start` (by default in the middle).
Bytes stuck_block(int salt, std::size_t start = 300);
// A bulk read that delivers the whole block.
fake_usb::Read whole(const Bytes &block);
// What the HMAC of the token block under the tests' key phrase is, in hex.
std::string conditioned(const Bytes &block);
std::string hex_of(const Bytes &bytes);
Bytes from_hex(const std::string &hex);

// The fallback's seed from a saved state (32 bytes), 16 random bytes and the tick count.
Bytes fallback_seed(Bytes state, const Bytes &random, unsigned long jiffies);

class SeedingTest : public FipsTest {
 protected:
  static constexpr const char *kSerial = "FGT60F1234567890-serial";

  void SetUp() override;
  void TearDown() override;

  void write_bytes(const std::string &fixed, const Bytes &bytes);
  Bytes read_bytes(const std::string &fixed);
  // The texts logged under the seeding event id, in order.
  std::vector<std::string> seeding_events();
  // How many times the token was looked for.
  int token_lookups();
  int count_calls(const std::string &call);
  Bytes serial_block() const;

  cfg_debug_zone zone_{};
};
