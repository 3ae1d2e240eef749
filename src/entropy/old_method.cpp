// SPDX-License-Identifier: Apache-2.0
// The fallback seed: the saved state mixed with 16 bytes of /dev/random (or
// the serial number), the tick count and the library's load address.
#include <fcntl.h>

#include <cstdint>
#include <cstring>

#include "entropy/seeding.h"
#include "fips/entropy.h"
#include "platform/appliance.h"
#include "util/io.h"

namespace fips {
namespace {

constexpr std::size_t kRandomBlockSize = 16;
constexpr std::size_t kJiffiesWord = 4;
constexpr std::size_t kAddressWord = 5;
// Printed in place of the serial number when the unit has no identity record;
// the random block is then all zero.
constexpr const char *kNoSerialNumber = "(none)";

// Word `index` of the block, as a little-endian 32-bit value, XORed with `value`.
void xor_word(unsigned char (&block)[kSeedSize], std::size_t index, std::uint32_t value) noexcept {
  for (std::size_t i = 0; i < 4; ++i) block[4 * index + i] ^= static_cast<unsigned char>(value >> (8 * i));
}

// One non-blocking read: the device must never hold seeding up.
ssize_t read_random_device(unsigned char (&block)[kRandomBlockSize]) noexcept {
  UniqueFd device = open_file(kRandomDevice, {.flags = O_RDONLY | O_NONBLOCK, .options = kFixedPath});
  return device ? read_some(device.get(), block, sizeof block) : -1;
}

}  // namespace

const char *nCfg_get_SN_real() noexcept {
  return nCfg_debug_zone != nullptr ? nCfg_debug_zone->sn_real : nullptr;
}

void init_seeds_prng_old_method(unsigned char (&seed)[kSeedSize]) noexcept {
  Seed work;
  read_prng_state(work.get(), work.size());

  Wiped<unsigned char[kRandomBlockSize]> random;
  if (read_random_device(random.get()) == static_cast<ssize_t>(kRandomBlockSize)) {
    message("read %d bytes from /dev/random\n", static_cast<int>(kRandomBlockSize));
  } else {
    const char *serial = nCfg_get_SN_real();
    message("SN_real = %s\n", serial != nullptr ? serial : kNoSerialNumber);
    static_assert(sizeof nCfg_debug_zone->sn_real >= kRandomBlockSize, "the record holds 16 bytes");
    if (serial != nullptr) {
      std::memcpy(random.get(), serial, kRandomBlockSize);
    } else {
      std::memset(random.get(), 0, kRandomBlockSize);
    }
  }

  for (std::size_t i = 0; i < kRandomBlockSize; ++i) work.get()[i] ^= random.get()[i];
  xor_word(work.get(), kJiffiesWord, static_cast<std::uint32_t>(get_current_jiffies()));
  xor_word(work.get(), kAddressWord,
           static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&init_seeds_prng)));
  std::memcpy(seed, work.get(), kSeedSize);
}

}  // namespace fips
