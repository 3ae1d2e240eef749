// SPDX-License-Identifier: Apache-2.0
// Feeds a seed to the kernel's random device.
#include <cstdint>
#include <cstring>

#include "entropy/random_device.h"
#include "entropy/seeding.h"
#include "platform/appliance.h"
#include "platform/host.h"
#include "util/wiped.h"

namespace fips {
namespace {

static_assert(sizeof(fips_feed_record) == sizeof(std::int32_t) + FIPS_FEED_SEED_SIZE,
              "the kernel reads the count and the seed, with nothing between");
static_assert(FIPS_FEED_SEED_SIZE == kSeedSize, "a feed carries one whole seed");

constexpr int kFeedOpenFailure = 84;

}  // namespace

void add_to_entropy(const unsigned char (&seed)[kSeedSize], int count) noexcept {
  UniqueFd device = open_urandom();
  if (!device) {
    message("Failed to initialize PRNG, %d.\n", kFeedOpenFailure);
    return;
  }
  Wiped<fips_feed_record> record;
  record->count = count;
  std::memcpy(record->seed, seed, sizeof record->seed);
  // The kernel answers nothing this run could act on.
  host_random_ioctl(device.get(), FIPS_RANDOM_FEED, &record.get());
}

}  // namespace fips
