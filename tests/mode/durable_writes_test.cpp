// SPDX-License-Identifier: Apache-2.0
// What switching the mode on and off and setting the token mode write or
// remove is on storage before they report success: each file, and the
// directory that holds its name, is forced there, and a failure of either
// fails the operation.
#include <cerrno>
#include <functional>
#include <string>

#include "fips/fips.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fixture.h"

namespace {

class DurableWritesTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    rec::add_admin("admin", "SH2pw");
    rec::add_interface("port1", true);
  }
  fips_cc_settings settings_{0, 60, 0};
};

TEST_F(DurableWritesTest, WriteNotForcedToStorageFails) {
  auto enable = [this] { return fips_enable(nullptr, 0, 0, &settings_); };
  auto token_not_used = [] { return fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED); };
  // Optional is the file's absence: its removal must reach storage.
  auto token_optional = [] {
    fips_entropy_token_set(FIPS_ENTROPY_TOKEN_REQUIRED);
    return fips_entropy_token_set(FIPS_ENTROPY_TOKEN_OPTIONAL);
  };
  auto disable = [&] {
    enable();
    return fips_disable();
  };
  struct Case {
    const char *name;
    const char *fixed;  // a replaced file's new version, the bootstrap script or the directory
    int nth;            // which sync of that path fails
    std::function<int()> operation;
  };
  const Case cases[] = {
      {"the seed key", "/data/etc/.fips_sys.*", 1, enable},
      {"the seed key's directory", "/data/etc", 1, enable},
      {"the bootstrap script", "/data/etc/system.fips.cfg", 1, enable},
      {"the bootstrap script's directory", "/data/etc", 2, enable},
      {"the token setting written by enable", "/data/etc/.entropy_token.dat.*", 1, enable},
      {"the token setting's directory", "/data/etc", 3, enable},
      {"the token setting", "/data/etc/.entropy_token.dat.*", 1, token_not_used},
      {"the token setting's removal", "/data/etc", 2, token_optional},
      // Enable's three directory syncs, then the seed key's removal.
      {"the seed key's removal by disable", "/data/etc", 4, disable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FailingCall fault(FailingCall::kFsync, at(c.fixed), EIO, c.nth);
    EXPECT_EQ(c.operation(), -1);
    EXPECT_TRUE(fault.hit());
  }
}

TEST_F(DurableWritesTest, FlagWaitsForAWholeEnable) {
  FailingCall fault(FailingCall::kFsync, at("/data/etc/system.fips.cfg"), EIO);
  EXPECT_EQ(fips_enable(nullptr, 0, 0, &settings_), -1);
  EXPECT_EQ(platform().fips_mode, 0);
}

}  // namespace
