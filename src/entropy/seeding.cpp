// SPDX-License-Identifier: Apache-2.0
// A seeding, reseeding or test run: the seed from the token or the fallback,
// fed to the kernel, saved and announced.
#include <cstdio>
#include <cstring>

#include "entropy/seeding.h"
#include "fips/entropy.h"
#include "fips/errormode.h"
#include "platform/appliance.h"

namespace fips {
namespace {

enum class RunKind { kSeeding = 1, kReseeding = 2, kTest = 3 };

// A seed that repeats the saved state this many times in a row means the
// source is stuck.
constexpr int kMaxRepeatedSeeds = 10;
constexpr std::size_t kLogTextSize = 128;

bool repeats_state(const Seed &seed, const Seed &saved, bool have_state) noexcept {
  return is_fips_cc_enabled() != 0 && have_state && std::memcmp(seed.get(), saved.get(), kSeedSize) == 0;
}

// False when the run entered the error mode: nothing was then put to use.
bool seed_run(unsigned char *out, RunKind kind) noexcept {
  Seed saved;
  const bool have_state = read_prng_state(saved.get(), saved.size());

  Seed seed;
  bool from_token = true;
  for (int repeated = 0;;) {
    TokenSeed token = init_seeds_prng_from_trng(seed.get());
    // A failed health test ends the run: nothing is fed, saved or handed out.
    if (token == TokenSeed::kHalted) return false;
    if (token == TokenSeed::kNone) {
      init_seeds_prng_old_method(seed.get());
      from_token = false;
    }
    if (!repeats_state(seed, saved, have_state)) break;
    if (++repeated == kMaxRepeatedSeeds) {
      fips_goto_error_mode(FIPS_ERROR_REASON_SELF_TEST, kSeedingFailureText);
      return false;
    }
  }

  if (kind != RunKind::kTest) {
    add_to_entropy(seed.get(), static_cast<int>(kSeedSize));
    // The fallback's seed is predictable in part; what is kept and handed out
    // is the platform generator's output, seeded with it.
    if (!from_token) get_rnd_bytes(seed.get(), static_cast<int>(kSeedSize));
    write_prng_state(seed.get(), kSeedSize);
    char text[kLogTextSize];
    std::snprintf(text, sizeof text, "%s successfully %s",
                  kind == RunKind::kReseeding ? "Reseeding" : "Seeding",
                  from_token ? "from the entropy token" : "from the old method");
    log_seeding_event(text);
  }
  if (out != nullptr) std::memcpy(out, seed.get(), kSeedSize);
  return true;
}

}  // namespace

bool test_seed_generation() noexcept { return seed_run(nullptr, RunKind::kTest); }

void log_seeding_event(const char *text) noexcept {
  log_system_event(kSeedEventId, 1, 5, "daemon", 2, 1, text);
}

}  // namespace fips

extern "C" void init_seeds_prng(unsigned char *out) noexcept { fips::seed_run(out, fips::RunKind::kSeeding); }

extern "C" void reseed_prng(unsigned char *out) noexcept { fips::seed_run(out, fips::RunKind::kReseeding); }

extern "C" void test_prng(unsigned char *out) noexcept { fips::seed_run(out, fips::RunKind::kTest); }
