// SPDX-License-Identifier: Apache-2.0
// The bootstrap script, byte for byte, and what happens when a section cannot be written.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "fips/fips.h"
#include "tests/support/fixture.h"

namespace {

// The whole script for a unit with an "admin" account and the interfaces
// port1, Port1, port10 and port2, dh-params 2048, a token required,
// reseed interval 3600 and client restriction on.
constexpr const char *kExpectedScript =
    "config system fips-cc\n"
    "set status enable\n"
    "set reseed-interval 3600\n"
    "set entropy-token enable\n"
    "set ssl-client-restrict enable\n"
    "end\n"
    "\n"
    "\n"
    "config system admin\n"
    "  edit admin\n"
    "    set access-profile prof_admin\n"
    "    set password ENC SH2aBcD+/0123=\n"
    "end\n"
    "\n"
    "config system interface\n"
    "  edit port1\n"
    "    set status down\n"
    "    unset ip\n"
    "    unset ip6\n"
    "    set allowaccess https ping ssh\n"
    "    set ip6-allowaccess https ping ssh\n"
    "  next\n"
    "  edit Port1\n"
    "    set status down\n"
    "    unset ip\n"
    "    unset ip6\n"
    "    unset allowaccess\n"
    "    unset ip6-allowaccess\n"
    "  next\n"
    "  edit port10\n"
    "    set status down\n"
    "    unset ip\n"
    "    unset ip6\n"
    "    unset allowaccess\n"
    "    unset ip6-allowaccess\n"
    "  next\n"
    "  edit port2\n"
    "    set status down\n"
    "    unset ip\n"
    "    unset ip6\n"
    "    unset allowaccess\n"
    "    unset ip6-allowaccess\n"
    "  next\n"
    "end\n"
    "\n"
    "config system global\n"
    "  set tftp disable\n"
    "  set dh-params 2048\n"
    "  set pre-login-banner enable\n"
    "end\n"
    "\n"
    "config system dns\n"
    "  set primary 0.0.0.0\n"
    "  unset secondary\n"
    "  unset domain\n"
    "end\n"
    "\n"
    "config system settings\n"
    "  set enable-file-upload disable\n"
    "end\n";

class BootstrapScriptTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    fill_unit();
  }
  void fill_unit() {
    rec::reset(root_);
    rec::add_admin("operator", "SH2other");
    rec::add_admin("admin", "SH2aBcD+/0123=");
    for (const char *name : {"port1", "Port1", "port10", "port2"}) rec::add_interface(name, true);
  }
  std::string script_file() const { return at("/data/etc/system.fips.cfg"); }
  std::string token_file() const { return at("/data/etc/entropy_token.dat"); }

  // What one section writer puts on a fresh stream.
  static std::string section(int (*writer)(FILE *), int *result) {
    char *text = nullptr;
    std::size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    *result = writer(stream);
    std::fclose(stream);
    std::string out(text, size);
    std::free(text);
    return out;
  }

  fips_cc_settings settings_{0, 3600, 1};
};

TEST_F(BootstrapScriptTest, WholeScriptIsExact) {
  ASSERT_EQ(fips_prepare_zolconf(0, &settings_), 0);
  EXPECT_EQ(read_file(script_file()), kExpectedScript);
  EXPECT_EQ(platform().entropy_token, 4);
  EXPECT_TRUE(file_exists(token_file()));
}

TEST_F(BootstrapScriptTest, ScriptIsAppendedEveryTime) {
  write_file(script_file(), "# kept\n");
  ASSERT_EQ(fips_prepare_zolconf(0, &settings_), 0);
  ASSERT_EQ(fips_prepare_zolconf(0, &settings_), 0);
  EXPECT_EQ(read_file(script_file()), std::string("# kept\n") + kExpectedScript + kExpectedScript);
}

// A script that a power cut tore ends inside a line: the new script starts on a
// line of its own, never inside the torn one (an unfinished "edit" there would
// swallow its first block). A whole script or an empty file gets no extra line.
TEST_F(BootstrapScriptTest, AppendAfterATornLineStartsOnANewLine) {
  struct Case {
    const char *before;
    const char *separator;
  };
  for (const Case &c : {Case{"config system interface\n  edit port2\n    set sta", "\n"}, Case{"x", "\n"},
                        Case{"# kept\n", ""}, Case{"", ""}}) {
    SCOPED_TRACE(c.before);
    write_file(script_file(), c.before);
    ASSERT_EQ(fips_prepare_zolconf(0, &settings_), 0);
    EXPECT_EQ(read_file(script_file()), std::string(c.before) + c.separator + kExpectedScript);
  }
}

TEST_F(BootstrapScriptTest, DynamicTokenAndOtherSettings) {
  fips_cc_settings settings{0, -7, 0};
  ASSERT_EQ(fips_prepare_zolconf(5, &settings), 0);
  std::string script = read_file(script_file());
  EXPECT_EQ(script.substr(0, script.find("\n\n") + 2),
            "config system fips-cc\nset status enable\nset reseed-interval -7\nset entropy-token dynamic\n"
            "set ssl-client-restrict disable\nend\n\n");
  EXPECT_FALSE(file_exists(token_file()));
  EXPECT_EQ(platform().entropy_token, 1);
}

TEST_F(BootstrapScriptTest, DhParamsHaveAFloorOf2048) {
  struct Case {
    int configured, written;
  };
  for (Case c : {Case{1024, 2048}, Case{2048, 2048}, Case{4096, 4096}, Case{0, 2048}, Case{-1, 2048}}) {
    SCOPED_TRACE(c.configured);
    platform().sys_global = cfg_sys_global{c.configured};
    int result = -1;
    EXPECT_EQ(section(fips_zolconf_add_global_settings, &result),
              "\nconfig system global\n  set tftp disable\n  set dh-params " + std::to_string(c.written) +
                  "\n  set pre-login-banner enable\nend\n");
    EXPECT_EQ(result, 0);
  }
}

TEST_F(BootstrapScriptTest, EmptyInterfaceTableGivesAnEmptySection) {
  platform().interfaces.clear();
  int result = -1;
  EXPECT_EQ(section(fips_zolconf_add_intf_reset, &result), "\nconfig system interface\nend\n");
  EXPECT_EQ(result, 0);
}

TEST_F(BootstrapScriptTest, SectionWritersRefuseANullStream) {
  for (auto writer :
       {fips_zolconf_add_admin_passwd, fips_zolconf_add_intf_reset, fips_zolconf_add_global_settings,
        fips_zolconf_add_dns_settings, fips_zolconf_disable_upload}) {
    EXPECT_EQ(writer(nullptr), -1);
  }
  EXPECT_EQ(platform().live_queries, 0);
}

// A section that cannot be written ends the script there; what came before stays.
TEST_F(BootstrapScriptTest, FailingSectionStopsTheScript) {
  struct Case {
    const char *what;
    std::function<void(rec::Platform &)> break_it;
    const char *last_kept;  // the text the file ends with
  };
  const Case cases[] = {
      {"no admin account", [](rec::Platform &p) { p.admins.clear(); }, "end\n\n"},
      {"admin table unavailable", [](rec::Platform &p) { p.failing_tables.insert(340); }, "end\n\n"},
      {"interface table unavailable", [](rec::Platform &p) { p.failing_tables.insert(440); },
       "ENC SH2aBcD+/0123=\nend\n"},
      {"no global record", [](rec::Platform &p) { p.sys_global.reset(); }, "  next\nend\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(script_file());
    fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED);
    c.break_it(platform());
    EXPECT_EQ(fips_prepare_zolconf(0, &settings_), -1);
    std::string script = read_file(script_file());
    EXPECT_TRUE(script.starts_with("config system fips-cc\n"));
    EXPECT_TRUE(script.ends_with(c.last_kept)) << script;
    EXPECT_EQ(platform().entropy_token, 2) << "the token mode must stay as it was";
    EXPECT_EQ(platform().live_queries, 0);
    fill_unit();
  }
}

TEST_F(BootstrapScriptTest, UnopenableScriptFile) {
  std::filesystem::remove_all(at("/data/etc"));
  EXPECT_EQ(fips_prepare_zolconf(0, &settings_), -168);
  EXPECT_EQ(fips_prepare_zolconf(0, nullptr), -1);
}

// A full disk must not pass for a written script, nor change the token mode.
TEST_F(BootstrapScriptTest, FullDiskIsReported) {
  fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED);
  int result = 0;
  {
    FileSizeLimit full(0);
    result = fips_prepare_zolconf(0, &settings_);
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(read_file(script_file()), "");
  EXPECT_EQ(platform().entropy_token, 2);
}

// A script that only partly reached the file is taken back to where the file
// ended before, so what is left never reads as a whole hardened script.
TEST_F(BootstrapScriptTest, HalfWrittenScriptIsTakenBack) {
  const std::string kept = "# kept\n";
  write_file(script_file(), kept);
  fips_entropy_token_set(FIPS_ENTROPY_TOKEN_NOT_USED);
  // The file may grow by a few bytes only: the append stops part way, as on a full disk.
  int result = 0;
  {
    FileSizeLimit full(kept.size() + 40);
    result = fips_prepare_zolconf(0, &settings_);
  }

  EXPECT_EQ(result, -1);
  EXPECT_EQ(read_file(script_file()), kept);
  EXPECT_EQ(platform().entropy_token, 2);

  // The line feed that ended a torn line is taken back with the rest.
  write_file(script_file(), "torn");
  {
    FileSizeLimit full(40);
    result = fips_prepare_zolconf(0, &settings_);
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(read_file(script_file()), "torn");
}

}  // namespace
