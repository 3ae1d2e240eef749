// SPDX-License-Identifier: Apache-2.0
// The configuration-database calls as every binding but the appliance answers
// them, seen through the recording platform.
#include <gtest/gtest.h>

#include "platform/appliance.h"
#include "tests/support/fixture.h"

namespace {

// Fills the recording platform with two admins and two interfaces, then looks them up and walks
// them through the query calls. Results are compared with the addresses of the platform's own
// elements, so a call has to return the stored record itself, not an equal copy. Queries made with
// cmf_query_create_withdomain are freed by the test, while the standing one from nCfg_query is
// not.
class ConfigEmulationTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    // The order of these calls fixes the indexes the tests use: guest is admins[0] and admin is
    // admins[1].
    rec::add_admin("guest", "ENC1");
    rec::add_admin("admin", "ENC2");
    rec::add_interface("port1", true);
    rec::add_interface("port2", false);
  }
};

TEST_F(ConfigEmulationTest, FindsARecordByItsNameInItsOwnTableOnly) {
  cmf_query *admins = cmf_query_create_withdomain(0, CFG_TABLE_ADMIN);
  cmf_query *interfaces = cmf_query_create_withdomain(0, CFG_TABLE_INTERFACE);
  cmf_query *global = cmf_query_create_withdomain(0, CFG_TABLE_SYS_GLOBAL);
  ASSERT_NE(admins, nullptr);
  ASSERT_NE(interfaces, nullptr);
  ASSERT_NE(global, nullptr);

  // The match is the second record, so a lookup that just returned the first one would fail here.
  EXPECT_EQ(cmf_query_do_table_find(admins, 0, "admin", 2), &platform().admins[1]);
  EXPECT_EQ(cmf_query_do_table_find(admins, 0, "guest", 2), &platform().admins[0]);
  EXPECT_EQ(cmf_query_do_table_find(interfaces, 0, "port2", 2), &platform().interfaces[1]);
  // port1 exists, but in the interface table.
  EXPECT_EQ(cmf_query_do_table_find(admins, 0, "port1", 2), nullptr);
  EXPECT_EQ(cmf_query_do_table_find(admins, 0, "admi", 2), nullptr) << "a prefix is no match";
  EXPECT_EQ(cmf_query_do_table_find(admins, 0, nullptr, 2), nullptr);
  EXPECT_EQ(cmf_query_do_table_find(global, 0, "admin", 2), nullptr);
  EXPECT_EQ(cmf_query_do_table_find(nullptr, 0, "admin", 2), nullptr);
  // The global record is reached only through its own table.
  EXPECT_EQ(cmf_query_update(global), &*platform().sys_global);
  EXPECT_EQ(cmf_query_update(admins), nullptr);

  cmf_query_free(admins);
  cmf_query_free(interfaces);
  cmf_query_free(global);
}

TEST_F(ConfigEmulationTest, AWalkEndsAtTheLastRecordAndStaysEnded) {
  cmf_query *q = cmf_query_create_withdomain(0, CFG_TABLE_INTERFACE);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(cmf_query_table_head(q), &platform().interfaces[0]);
  EXPECT_EQ(cmf_query_get_next(q), &platform().interfaces[1]);
  EXPECT_EQ(cmf_query_get_next(q), nullptr);
  // Asking again past the end must neither wrap round to port1 nor repeat port2.
  EXPECT_EQ(cmf_query_get_next(q), nullptr);
  EXPECT_EQ(cmf_query_table_head(q), &platform().interfaces[0]) << "the head starts the walk again";
  cmf_query_free(q);

  platform().admins.clear();
  q = cmf_query_create_withdomain(0, CFG_TABLE_ADMIN);
  ASSERT_NE(q, nullptr);
  // With the table emptied, even the head is null, and a following step stays null.
  EXPECT_EQ(cmf_query_table_head(q), nullptr);
  EXPECT_EQ(cmf_query_get_next(q), nullptr);
  cmf_query_free(q);

  EXPECT_EQ(cmf_query_table_head(nullptr), nullptr);
  EXPECT_EQ(cmf_query_get_next(nullptr), nullptr);
  EXPECT_EQ(cmf_query_update(nullptr), nullptr);
}

TEST_F(ConfigEmulationTest, EachQueryHasItsOwnCursorAndTheStandingOneKeepsItsOwn) {
  cmf_query *first = cmf_query_create_withdomain(0, CFG_TABLE_INTERFACE);
  cmf_query *second = cmf_query_create_withdomain(0, CFG_TABLE_INTERFACE);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(cmf_query_table_head(first), &platform().interfaces[0]);
  EXPECT_EQ(cmf_query_table_head(second), &platform().interfaces[0]);
  // Only the first query moves to port2; the second is still on port1, which its own step further
  // down confirms.
  EXPECT_EQ(cmf_query_get_next(first), &platform().interfaces[1]);

  // The standing query is one object per table, and it moves on its own.
  cmf_query *standing = nCfg_query(CFG_TABLE_INTERFACE);
  EXPECT_EQ(nCfg_query(CFG_TABLE_INTERFACE), standing);
  EXPECT_NE(nCfg_query(CFG_TABLE_ADMIN), standing);
  EXPECT_EQ(cmf_query_table_head(standing), &platform().interfaces[0]);
  // Fetching the standing query again does not rewind it: the cursor set on port1 through the
  // earlier pointer steps on to port2.
  EXPECT_EQ(cmf_query_get_next(nCfg_query(CFG_TABLE_INTERFACE)), &platform().interfaces[1]);
  EXPECT_EQ(cmf_query_get_next(second), &platform().interfaces[1]);

  // Freeing one query leaves the other where it stood.
  cmf_query_free(first);
  // Two queries were created and one freed; the standing queries are not in this count.
  EXPECT_EQ(platform().live_queries, 1);
  // The second query already stood on port2, the last record, so its next step ends the walk.
  EXPECT_EQ(cmf_query_get_next(second), nullptr);
  cmf_query_free(second);
  // The three requests are the first fetch, the comparison with it and the fetch inside the step;
  // the admin request counts under its own table.
  EXPECT_EQ(platform().standing_query_requests[CFG_TABLE_INTERFACE], 3);
}

}  // namespace
