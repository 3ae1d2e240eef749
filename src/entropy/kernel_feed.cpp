// SPDX-License-Identifier: Apache-2.0
// Feeds a seed to the kernel's random device.
#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

#include "entropy/random_device.h"
#include "entropy/seeding.h"
#include "platform/appliance.h"
#include "platform/host.h"

namespace fips {
namespace {

static_assert(sizeof(fips_feed_record) == 36, "the kernel reads 36 bytes");
static_assert(FIPS_FEED_SEED_SIZE == kSeedSize, "a feed carries one whole seed");

constexpr int kFeedOpenFailure = 84;

}  // namespace

void add_to_entropy(const unsigned char (&seed)[kSeedSize], int count) noexcept {
  UniqueFd device = open_urandom();
  if (!device) {
    message("Failed to initialize PRNG, %d.\n", kFeedOpenFailure);
    return;
  }
  fips_feed_record record{count, {}};
  std::memcpy(record.seed, seed, sizeof record.seed);
  // The kernel answers nothing this run could act on.
  host_random_ioctl(device.get(), kFeedCommand, &record);
  OPENSSL_cleanse(&record, sizeof record);
}

}  // namespace fips
