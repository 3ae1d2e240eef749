// SPDX-License-Identifier: Apache-2.0
// The simulator's configuration reader: tables from text, and errors that name the line.
#include <gtest/gtest.h>

#include <string>

#include "platform/appliance.h"
#include "sim/config_db.h"

namespace {

// Feeds configuration text to the simulator's parser and checks both outcomes: filled tables, or a
// false return with a message that starts with the file name and line. The plain tests parse into
// tables of their own, while the fixture test parses into the shared ones behind sim::tables(),
// which the cmf_query calls then read. Messages are compared whole, so their wording is pinned
// along with the line number.
TEST(ConfigParser, ReadsTheTablesInOrder) {
  const char *text =
      "# a unit\n"
      "config system global\n"
      "  set dh-params 1024\n"
      "  set hostname \"fw one\"\n"
      "end\n"
      "config system admin\n"
      "  edit admin\n"
      "    set password ENC SH2xyz\n"
      "  next\n"
      "end\n"
      "config system interface\n"
      "  edit port2\n    set status up\n  next\n"
      "  edit port1\n    unset ip\n  next\n"
      "  edit port3\n    set status up\n    set status down\n  next\n"
      "end\n";
  sim::ConfigTables tables;
  std::string error;
  ASSERT_TRUE(sim::parse_config(text, "unit.conf", tables, error)) << error;
  ASSERT_TRUE(tables.sys_global);
  EXPECT_EQ(tables.sys_global->dh_params, 1024);
  ASSERT_EQ(tables.admins.size(), 1u);
  EXPECT_STREQ(tables.admins[0].name, "admin");
  // The ENC marker is dropped and only the text after it is stored.
  EXPECT_STREQ(tables.admins[0].password, "SH2xyz");
  ASSERT_EQ(tables.interfaces.size(), 3u);
  // Rows keep the order of the text and are not sorted by name: port2 is written first, so it
  // stays at index 0.
  EXPECT_STREQ(tables.interfaces[0].name, "port2");
  EXPECT_EQ(tables.interfaces[0].flags & CFG_INTF_FLAG_UP, CFG_INTF_FLAG_UP);
  EXPECT_STREQ(tables.interfaces[1].name, "port1");
  // port1 has no status line, so the up flag stays clear unless the text sets it.
  EXPECT_EQ(tables.interfaces[1].flags & CFG_INTF_FLAG_UP, 0u);
  EXPECT_EQ(tables.interfaces[2].flags & CFG_INTF_FLAG_UP, 0u) << "the later status line counts";
}

// The loaded tables are the simulator's own, shared by every test of this
// program: they are emptied again however a test ends.
class ConfigDatabase : public ::testing::Test {
 protected:
  void TearDown() override { sim::tables() = sim::ConfigTables{}; }
};

// The unit's database calls answer from the loaded tables, in the default domain only.
TEST_F(ConfigDatabase, TheCallsReadTheLoadedTables) {
  std::string error;
  ASSERT_TRUE(
      sim::parse_config("config system admin\n  edit admin\n  next\nend\n", "u.conf", sim::tables(), error))
      << error;
  EXPECT_EQ(cmf_query_update(nCfg_query(CFG_TABLE_SYS_GLOBAL)), nullptr)
      << "no global block, no global record";
  EXPECT_EQ(cmf_query_create_withdomain(1, CFG_TABLE_ADMIN), nullptr);
  cmf_query *admins = cmf_query_create_withdomain(0, CFG_TABLE_ADMIN);
  ASSERT_NE(admins, nullptr);
  // The address is compared, so the query has to hand out the row inside the shared table and not
  // a copy of it.
  EXPECT_EQ(cmf_query_do_table_find(admins, 0, "admin", 2), &sim::tables().admins[0]);
  cmf_query_free(admins);

  ASSERT_TRUE(
      sim::parse_config("config system global\n  set dh-params 2048\nend\n", "u.conf", sim::tables(), error))
      << error;
  const auto *global =
      static_cast<const cfg_sys_global *>(cmf_query_update(nCfg_query(CFG_TABLE_SYS_GLOBAL)));
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->dh_params, 2048);
}

TEST(ConfigParser, ErrorsNameTheFileAndLine) {
  struct Case {
    // An owned string, because the "name too long" text is joined together at run time.
    std::string text;
    const char *error;
  };
  const Case cases[] = {
      {"set dh-params 1\n", "u.conf:1: \"set\" outside a config block"},
      {"config system global\n  set dh-params many\nend\n", "u.conf:2: dh-params takes a number"},
      {"config system global\n  set dh-params 99999999999\nend\n", "u.conf:2: dh-params takes a number"},
      {"config system admin\n  edit admin\n  edit other\n", "u.conf:3: \"edit\" before \"next\""},
      {"config system admin\n  edit admin\nend\n", "u.conf:3: \"end\" before \"next\""},
      {"config system interface\n", "u.conf:1: config block \"system interface\" is not closed by \"end\""},
      {"config system admin\n  edit \"admin\n", "u.conf:2: unterminated quoted text"},
      {"config system interface\n  edit " + std::string(40, 'p') + "\n", "u.conf:2: name too long"},
      {"config system admin\n  edit a\n    set password plain\n", "u.conf:3: password takes \"ENC <text>\""},
      {"bogus\n", "u.conf:1: \"bogus\" outside a config block"},
  };
  // Tables and error text are new for each case, so nothing left by one failed parse can reach the
  // next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    sim::ConfigTables tables;
    std::string error;
    EXPECT_FALSE(sim::parse_config(c.text, "u.conf", tables, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
