// SPDX-License-Identifier: Apache-2.0
// The self-test of the random-bit chain: the token's raw output, a test run of
// seed generation, then the kernel generator's own test.
#include <cstdio>

#include "entropy/random_device.h"
#include "entropy/seeding.h"
#include "fips/entropy.h"
#include "fips/mode.h"
#include "platform/appliance.h"
#include "platform/host.h"

namespace fips {
namespace {

constexpr int kSampleBlockSize = 64;
constexpr const char *kTestTokenRequest = "Please insert entropy token to continue test";

// Only a required token is tested; in FIPS-CC mode it is waited for.
bool fips_entropy_output_test() noexcept {
  if (is_fips_entropy_token_enabled() != FIPS_ENTROPY_TOKEN_REQUIRED) return true;
  Wiped<unsigned char[kSampleBlockSize]> samples;
  while (fips_read_entropy(samples.get(), kSampleBlockSize) <= 0) {
    if (is_fips_cc_enabled() == 0) return true;
    std::puts(kTestTokenRequest);
    std::fflush(stdout);
    host_sleep(kTokenWaitSeconds);
  }
  return fips_entropy_repetition_count_test(samples.get(), kSampleBlockSize) != 0;
}

// Seed generation enters the error mode itself when its checks fail. Should
// that wait end, the run has still failed: the self-test must not pass.
bool fips_seed_test() noexcept { return test_seed_generation(); }

}  // namespace
}  // namespace fips

extern "C" int fips_rng_test(int flag) noexcept {
  // Opened first and held through both tests: without the device there is
  // nothing to run the generator test on, so no test runs at all.
  fips::UniqueFd device = fips::open_urandom();
  if (!device) return 0;
  if (!fips::fips_entropy_output_test()) return 0;
  if (!fips::fips_seed_test()) return 0;
  const unsigned long command = flag != 0 ? FIPS_RANDOM_GENERATOR_TEST_FLAGGED : FIPS_RANDOM_GENERATOR_TEST;
  return host_random_ioctl(device.get(), command, nullptr) == 0 ? 1 : 0;
}
