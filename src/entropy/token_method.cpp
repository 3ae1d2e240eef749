// SPDX-License-Identifier: Apache-2.0
// The preferred seed: 640 bytes of the entropy token, health-tested while
// FIPS-CC mode is on and conditioned by HMAC-SHA256.
#include <cstdio>
#include <cstring>

#include "entropy/seeding.h"
#include "fips/entropy.h"
#include "fips/errormode.h"
#include "fips/integrity.h"
#include "fips/mode.h"
#include "platform/appliance.h"
#include "platform/host.h"

namespace fips {
namespace {

// The request is announced at the first failed read and then at every seventh.
constexpr int kAnnounceAfter = 6;
constexpr const char *kTokenRequest = "Please insert entropy token  to complete RNG seeding";

void announce_token_request() noexcept {
  std::puts(kTokenRequest);
  std::fflush(stdout);
  log_seeding_event(kTokenRequest);
}

}  // namespace

TokenSeed init_seeds_prng_from_trng(unsigned char (&seed)[kSeedSize]) noexcept {
  if (is_fips_entropy_token_enabled() == FIPS_ENTROPY_TOKEN_NOT_USED) return TokenSeed::kNone;

  Wiped<unsigned char[kTokenBlockSize]> block;
  int requests = kAnnounceAfter;
  while (fips_read_entropy(block.get(), kTokenBlockSize) <= 0) {
    // Only a required token is waited for; an optional one is tried once.
    if (is_fips_entropy_token_enabled() != FIPS_ENTROPY_TOKEN_REQUIRED) return TokenSeed::kNone;
    if (requests++ >= kAnnounceAfter) {
      announce_token_request();
      requests = 0;
    }
    host_sleep(kTokenWaitSeconds);
  }

  if (is_fips_cc_enabled() != 0 && fips_entropy_repetition_count_test(block.get(), kTokenBlockSize) == 0) {
    fips_goto_error_mode(FIPS_ERROR_REASON_SELF_TEST, kSeedingFailureText);
    return TokenSeed::kHalted;
  }
  Seed digest;
  // Without the digest there is no conditioned seed; the fallback makes one.
  if (fips_hmac_sha256_hash(block.get(), kTokenBlockSize, digest.get()) != 0) return TokenSeed::kNone;
  std::memcpy(seed, digest.get(), kSeedSize);
  return TokenSeed::kTaken;
}

}  // namespace fips
