// What switching the mode on and setting the token mode write is on storage
// before they report success: each file, and the directory that holds its
// name, is forced there, and a failure of either fails the operation.
#include <cerrno>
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
  struct Case {
    const char *name;
    const char *fixed;
    int nth;      // which sync of that path fails
    bool enable;  // fips_enable with the token required, else fips_entropy_token_set(2)
  };
  const Case cases[] = {
      {"the seed key", "/data/etc/fips_sys", 1, true},
      {"the seed key's directory", "/data/etc", 1, true},
      {"the bootstrap script", "/data/etc/system.fips.cfg", 1, true},
      {"the bootstrap script's directory", "/data/etc", 2, true},
      {"the token setting written by enable", "/data/etc/entropy_token.dat", 1, true},
      {"the token setting's directory", "/data/etc", 3, true},
      {"the token setting", "/data/etc/entropy_token.dat", 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    platform().fips_mode = 0;
    FailingCall fault(FailingCall::kFsync, at(c.fixed), EIO, c.nth);
    int result = c.enable ? fips_enable(nullptr, 0, 0, &settings_) : fips_entropy_token_set(2);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(fault.hit());
    EXPECT_EQ(platform().fips_mode, 0) << "the mode flag is raised only after a whole enable";
  }
}

}  // namespace
