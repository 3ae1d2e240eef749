/* SPDX-License-Identifier: Apache-2.0 */
// Seed generation: the pieces one run is made of.
#pragma once

#include <cstddef>

#include "util/event_ids.h"
#include "util/fixed_paths.h"  // the saved state, /dev/random
#include "util/wiped.h"

namespace fips {

inline constexpr std::size_t kSeedSize = 32;
inline constexpr int kTokenBlockSize = 640;
// Between two looks for a token that is required and missing.
inline constexpr unsigned int kTokenWaitSeconds = 5;
// What the error mode is entered with (FIPS_ERROR_REASON_SELF_TEST) when the
// token's output cannot be trusted.
inline constexpr const char *kSeedingFailureText = "init PRNG";

// Seed material: with the tick count and the load address, an old seed
// predicts the next fallback seed.
using Seed = Wiped<unsigned char[kSeedSize]>;

enum class TokenSeed {
  kTaken,   // the seed holds the conditioned token output
  kNone,    // the token gave no seed; the seed is untouched
  kHalted,  // a health test failed and the error mode was entered
};

// The saved state into `buffer` (zeros beyond what was read): false when the
// file could not be opened.
bool read_prng_state(unsigned char *buffer, std::size_t length) noexcept;
void write_prng_state(const unsigned char *data, std::size_t length) noexcept;

// Hands the seed to the kernel's random device with `count` in the record.
void add_to_entropy(const unsigned char (&seed)[kSeedSize], int count) noexcept;

TokenSeed init_seeds_prng_from_trng(unsigned char (&seed)[kSeedSize]) noexcept;
void init_seeds_prng_old_method(unsigned char (&seed)[kSeedSize]) noexcept;

// The unit's real serial number text, or null without an identity record.
const char *nCfg_get_SN_real() noexcept;

// A test run of seed generation whose seed is dropped, as test_prng(nullptr):
// false when its checks entered the error mode and the wait there ended.
bool test_seed_generation() noexcept;

// One entry in the event log under the seeding id.
void log_seeding_event(const char *text) noexcept;

}  // namespace fips
