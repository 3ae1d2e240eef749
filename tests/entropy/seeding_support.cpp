// SPDX-License-Identifier: Apache-2.0
#include "tests/entropy/seeding_support.h"

#include <algorithm>
#include <cstring>

#include "fips/entropy.h"
#include "tests/integrity/reference.h"

// Each byte is 5 more than the one before, modulo 256, so neighbours differ. Salt 1 starts 4, 9,
// 14; another salt shifts the whole block by 3 a step.
Bytes token_block(int salt) {
  Bytes block(640);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<unsigned char>(i * 5 + static_cast<std::size_t>(salt) * 3 + 1);
  return block;
}

// `start` may be 630 at most: the ten bytes are filled in without a bounds check on a block of
// 640.
Bytes stuck_block(int salt, std::size_t start) {
  Bytes block = token_block(salt);
  std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(start), 10, 0x55);
  return block;
}

fake_usb::Read whole(const Bytes &block) { return fake_usb::Read{static_cast<int>(block.size()), block}; }

std::string conditioned(const Bytes &block) {
  return reference_hmac(std::string(block.begin(), block.end()));
}

std::string hex_of(const Bytes &bytes) { return to_hex(bytes.data(), bytes.size()); }

// Takes two digits at a time; a single digit left over at the end is dropped.
Bytes from_hex(const std::string &hex) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// A short or empty state is padded with zeros to 32 bytes. The random block, which must hold at
// least 16 bytes, goes over bytes 0 to 15, the tick count over word 4 and a function's address
// over word 5; bytes 24 to 31 stay as saved.
Bytes fallback_seed(Bytes state, const Bytes &random, unsigned long jiffies) {
  state.resize(32, 0);
  for (std::size_t i = 0; i < 16; ++i) state[i] ^= random[i];
  auto xor_word = [&](std::size_t word, std::uint32_t value) {
    // The low byte goes first: 0x55667788 in word 4 changes bytes 16 to 19 by 88, 77, 66 and 55.
    for (std::size_t i = 0; i < 4; ++i) state[4 * word + i] ^= static_cast<unsigned char>(value >> (8 * i));
  };
  xor_word(4, static_cast<std::uint32_t>(jiffies));
  xor_word(5, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&init_seeds_prng)));
  return state;
}

void SeedingTest::SetUp() {
  FipsTest::SetUp();
  fake_usb::reset();
  write_file(at("/dev/urandom"), "");
  platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_USED;
  platform().jiffies = 0x1122334455667788UL;
  platform().random_source = [](unsigned char *buffer, int length) {
    for (int i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(0xC0 + i);
  };
  std::snprintf(zone_.sn_real, sizeof zone_.sn_real, "%s", kSerial);
  nCfg_debug_zone = &zone_;
}

void SeedingTest::TearDown() {
  // The pointer leads into this fixture, so it must not outlive it.
  nCfg_debug_zone = nullptr;
  EXPECT_EQ(fake_usb::open_handles(), 0) << "the token was left open";
  FipsTest::TearDown();
}

void SeedingTest::write_bytes(const std::string &fixed, const Bytes &bytes) {
  write_file(at(fixed), std::string(bytes.begin(), bytes.end()));
}

Bytes SeedingTest::read_bytes(const std::string &fixed) {
  std::string text = read_file(at(fixed));
  return Bytes(text.begin(), text.end());
}

std::vector<std::string> SeedingTest::seeding_events() {
  std::vector<std::string> texts;
  for (const rec::Event &e : platform().events) {
    // Other events may stand between these and are passed over, while each seeding event has its
    // fixed fields checked on the way.
    if (e.id != 10000038) continue;
    EXPECT_FALSE(e.admin);
    EXPECT_EQ(e.one, 1);
    EXPECT_EQ(e.level, 5);
    EXPECT_EQ(e.category, "daemon");
    EXPECT_EQ(e.a, 2);
    EXPECT_EQ(e.b, 1);
    texts.push_back(e.text);
  }
  return texts;
}

int SeedingTest::token_lookups() {
  // Each attempt to find the token begins with one usb_init, so counting those counts the
  // attempts.
  return static_cast<int>(std::count(fake_usb::calls().begin(), fake_usb::calls().end(), "usb_init"));
}

int SeedingTest::count_calls(const std::string &call) {
  return static_cast<int>(std::count(platform().calls.begin(), platform().calls.end(), call));
}

// kSerial is longer than 16 characters, so the block is full and its "-serial" tail stays out.
Bytes SeedingTest::serial_block() const { return Bytes(zone_.sn_real, zone_.sn_real + 16); }
