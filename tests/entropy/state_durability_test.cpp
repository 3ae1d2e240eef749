// SPDX-License-Identifier: Apache-2.0
// The saved state reaches storage, with its directory, before a seeding is
// done with it; a sync that fails is reported as a state that was not saved.
#include <cerrno>
#include <string>

#include "fips/entropy.h"
#include "tests/entropy/seeding_support.h"
#include "tests/support/failing_calls.h"

namespace {

class StateDurabilityTest : public SeedingTest {};

TEST_F(StateDurabilityTest, StateNotForcedToStorageIsReported) {
  // The new state written beside the old one, and the directory after the rename.
  const char *const paths[] = {"/data/etc/.prng_state.*", "/data/etc"};
  for (const char *fixed : paths) {
    SCOPED_TRACE(fixed);
    platform().entropy_token = FIPS_ENTROPY_TOKEN_NOT_USED;
    platform().messages.clear();
    nCfg_debug_zone = &zone_;
    FailingCall fault(FailingCall::kFsync, at(fixed), EIO);
    unsigned char seed[32];
    init_seeds_prng(seed);
    EXPECT_TRUE(fault.hit());
    ASSERT_FALSE(platform().messages.empty());
    EXPECT_EQ(platform().messages.back(), "Failed to save PRNG state\n");
  }
}

}  // namespace
