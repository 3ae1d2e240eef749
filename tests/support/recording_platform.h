/* SPDX-License-Identifier: Apache-2.0 */
// The tests' binding of the platform: every call is recorded, every answer is
// whatever the test set. Nothing here reaches the machine: no reboot, no port,
// no shell command, no interface change, no real console or /data.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/config_records.h"
#include "platform/host.h"
#include "sim/config_emulation.h"

struct rsa_st;

namespace rec {

using KeyPhrase = std::array<unsigned char, FIPS_KEY_PHRASE_SIZE>;

struct Event {
  bool admin = false;
  int id = 0, one = 0, level = 0;
  std::string category;  // the category of a system event, the user of an admin event
  std::string origin;    // admin events only
  int a = 0, b = 0;
  std::string text;
};

struct RandomIoctl {
  int fd;
  unsigned long command;
  std::vector<unsigned char> feed;  // the feed record, for the seeding command
};

// The configuration database (sys_global, admins, interfaces) is the base: the
// shared emulation of the database calls reads it.
struct Platform : cfg_emulation::Tables {
  Platform() { sys_global = cfg_sys_global{2048}; }

  // Until a test names its root, fixed paths land where nothing can be opened,
  // never on the machine's own /data.
  std::string root = "/dev/null/no-root";

  // Mode flags.
  int fips_mode = 0;
  int entropy_token = FIPS_ENTROPY_TOKEN_NOT_STORED;
  int fips_cc = 0;

  // Event log and diagnostics.
  std::vector<Event> events;
  std::vector<std::string> messages;
  std::string user = "admin";
  std::string login_from = "console";

  // Configuration database calls.
  std::set<int> failing_tables;  // cmf_query_create_withdomain answers null for these
  int live_queries = 0;          // created and not yet freed
  // nCfg_query calls, by table.
  std::map<int, int> standing_query_requests;

  // Random bytes and ticks.
  std::function<void(unsigned char *, int)> random_source;  // default: a counter
  unsigned long jiffies = 123456789UL;

  // Image library.
  int strip_result = 0;
  int strip_length = 0;
  std::function<void(const char *image, const char *trailer)> on_strip;
  int upgrade_result = 2;
  std::map<std::string, int> check_file_results;                            // by image path; 0 when absent
  std::function<void(const char *path, struct rsa_st *key)> on_check_file;  // sees the key it is given

  // Network devices and shutdown.
  std::vector<std::string> devices = {"lo", "port1", "port2"};

  // Host effects.
  std::function<int(int, unsigned long, void *)> random_ioctl;  // default: answers 0
  std::vector<RandomIoctl> random_ioctls;
  int iopl_result = 0;
  int system_result = 0;
  std::optional<KeyPhrase> key_phrase;
  std::function<void(const unsigned char *)> on_key_phrase;  // sees the caller's buffer once filled

  // Every call in order, as "name arg arg ..."; `on_call` sees each one after it is recorded.
  std::vector<std::string> calls;
  std::function<void(const std::string &)> on_call;
};

Platform &platform();
// A fresh platform whose root is `root`, with the tests' key phrase.
void reset(const std::string &root);
// The key phrase the fixture installs.
const KeyPhrase &test_key_phrase();

// "0x.." as the calls log writes numbers.
std::string hex(unsigned long value);

// Helpers to fill the configuration database.
void add_admin(const char *name, const char *password);
void add_interface(const char *name, bool up);

}  // namespace rec
