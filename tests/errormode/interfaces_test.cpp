// SPDX-License-Identifier: Apache-2.0
#include "fips/errormode.h"
#include "tests/support/fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Checks which platform calls and admin events come from taking interfaces down and up again, by
// comparing the recorded call list with an exact expected one. One route works on the devices the
// system lists, the other on the configured interface table, and only the second logs. Calls and
// query counts pile up in the fixture's platform record, so they are cleared between two
// operations that are checked apart.
class InterfacesTest : public FipsTest {
 protected:
  const Calls &calls() const { return platform().calls; }
};

TEST_F(InterfacesTest, SystemDevicesAllButTheLoopbackInListedOrder) {
  // "lo0" shows that the loopback is matched by its whole name: a prefix match would skip it too.
  platform().devices = {"port2", "lo", "port1", "lo0"};

  fips_bring_interfaces_down_by_system();
  EXPECT_EQ(calls(), (Calls{"if_list_all_dev 0", "if_down port2", "if_down port1", "if_down lo0"}));

  platform().calls.clear();
  fips_bring_interfaces_up_by_system();
  EXPECT_EQ(calls(), (Calls{"if_list_all_dev 0", "if_up port2", "if_up port1", "if_up lo0"}));
  EXPECT_TRUE(platform().events.empty());
}

TEST_F(InterfacesTest, ConfiguredInterfacesDownAllAndRestoreThoseConfiguredUp) {
  platform().user = "alice";
  platform().login_from = "10.1.2.3";
  rec::add_interface("port1", true);
  rec::add_interface("port2", false);
  // Unlike the system route, this one does not spare "lo".
  rec::add_interface("lo", true);
  // Every flag but the up bit: only that bit counts.
  platform().interfaces[1].flags = ~CFG_INTF_FLAG_UP;
  std::map<int, int> &queries = platform().standing_query_requests;

  fips_bring_interfaces_down();
  EXPECT_EQ(calls(), (Calls{"get_login_from", "get_user4log", "log_admin_event 10000041", "if_down port1",
                            "if_down port2", "if_down lo"}));
  // The standing query is asked for afresh before each step: the head, then each next.
  EXPECT_EQ(queries[CFG_TABLE_INTERFACE], 4);

  // The events stay, so that both operations' events are compared together below.
  platform().calls.clear();
  queries.clear();
  fips_restore_interfaces();
  EXPECT_EQ(calls(),
            (Calls{"get_login_from", "get_user4log", "log_admin_event 10000041", "if_up port1", "if_up lo"}));
  // Skipping port2 saves no query: the head and a next after each of three entries still make 4.
  EXPECT_EQ(queries[CFG_TABLE_INTERFACE], 4);

  ASSERT_EQ(platform().events.size(), 2u);
  const char *texts[] = {"Bring interfaces down.", "Restore interfaces status."};
  for (std::size_t i = 0; i < 2; ++i) {
    const rec::Event &e = platform().events[i];
    EXPECT_TRUE(e.admin);
    EXPECT_EQ(e.id, 10000041);
    EXPECT_EQ(e.one, 1);
    EXPECT_EQ(e.level, 6);
    EXPECT_EQ(e.category, "alice");
    EXPECT_EQ(e.origin, "10.1.2.3");
    EXPECT_EQ(e.a, 28);
    EXPECT_EQ(e.b, 1);
    EXPECT_EQ(e.text, texts[i]);
  }
}

TEST_F(InterfacesTest, EmptyTableStillLogsTheAction) {
  fips_bring_interfaces_down();
  fips_restore_interfaces();
  // The login lookups and the event do not depend on finding an interface.
  EXPECT_EQ(calls(), (Calls{"get_login_from", "get_user4log", "log_admin_event 10000041", "get_login_from",
                            "get_user4log", "log_admin_event 10000041"}));
  ASSERT_EQ(platform().events.size(), 2u);
  EXPECT_EQ(platform().events[0].text, "Bring interfaces down.");
  EXPECT_EQ(platform().events[1].text, "Restore interfaces status.");
}

}  // namespace
