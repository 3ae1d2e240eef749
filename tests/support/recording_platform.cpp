// SPDX-License-Identifier: Apache-2.0
#include "tests/support/recording_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/appliance.h"
#include "platform/host.h"
#include "util/printf_text.h"

extern "C" {
// Answers the platform, host and configuration calls from one shared Platform value that the test
// fills in, and logs many of them as lines of text. Those lines go through record, which also runs
// the test's on_call hook, so the hook runs inside the call, before it returns. reset replaces the
// whole Platform, hooks and results included, so a test sets its answers after it.
struct cfg_debug_zone *nCfg_debug_zone = nullptr;
}

namespace rec {
namespace {

Platform &instance() {
  static Platform p;
  return p;
}

// The line is stored before the hook runs, so the hook finds its own call last in the list. The
// hook gets the local string, not the stored element, which stays valid if the hook makes further
// recorded calls and the vector grows.
void record(std::string call) {
  Platform &p = instance();
  p.calls.push_back(call);
  if (p.on_call) p.on_call(call);
}

// What the recording platform adds to the configuration-database calls.
struct ConfigCalls final : cfg_emulation::Binding {
  // The Platform itself serves as the tables, so a reset replaces their contents too.
  cfg_emulation::Tables &tables() override { return instance(); }
  void standing_query(int table) override { ++instance().standing_query_requests[table]; }
  // A refused query is recorded but not counted as live. Only admitted ones must be matched by
  // freed(), and FipsTest::TearDown expects the count to be back at 0.
  bool admit(int domain, int table) override {
    record("cmf_query_create_withdomain " + std::to_string(domain) + " " + std::to_string(table));
    if (instance().failing_tables.count(table) != 0) return false;
    ++instance().live_queries;
    return true;
  }
  void freed() override {
    record("cmf_query_free");
    --instance().live_queries;
  }
};

}  // namespace

Platform &platform() { return instance(); }

std::string hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// Built once, by repeating the text until the array is full: byte i is text[i % length], with no
// terminator added. The phrase is thus the same in every test.
const KeyPhrase &test_key_phrase() {
  static const KeyPhrase phrase = [] {
    KeyPhrase a{};
    const char *text =
        "test-phrase:0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
        "-recording-platform-only-!";
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(text[i % std::strlen(text)]);
    return a;
  }();
  return phrase;
}

void reset(const std::string &root) {
  // Must come first, as it would wipe the root and the phrase set below.
  instance() = Platform{};
  instance().root = root;
  instance().key_phrase = test_key_phrase();
  // Standing queries are kept apart from the Platform, so replacing it does not drop them.
  cfg_emulation::forget_standing_queries();
  nCfg_debug_zone = nullptr;
}

// A name or password too long for its field is cut short and still terminated.
void add_admin(const char *name, const char *password) {
  cfg_admin admin{};
  std::snprintf(admin.name, sizeof admin.name, "%s", name);
  std::snprintf(admin.password, sizeof admin.password, "%s", password);
  instance().admins.push_back(admin);
}

void add_interface(const char *name, bool up) {
  cfg_interface intf{};
  std::snprintf(intf.name, sizeof intf.name, "%s", name);
  intf.flags = up ? CFG_INTF_FLAG_UP : 0;
  instance().interfaces.push_back(intf);
}

}  // namespace rec

// ConfigCalls has no state of its own and looks up the Platform on each call, so one object serves
// across resets.
cfg_emulation::Binding &cfg_emulation::binding() {
  static rec::ConfigCalls calls;
  return calls;
}

using rec::hex;
using rec::instance;
using rec::record;

extern "C" {

int get_init0_fips_mode(void) { return instance().fips_mode; }
void set_init0_fips_mode(int on) {
  // Stored before it is recorded, so an on_call hook already sees the new mode.
  instance().fips_mode = on;
  record("set_init0_fips_mode " + std::to_string(on));
}
int get_init0_entropy_token(void) { return instance().entropy_token; }
void set_init0_entropy_token(int mode) {
  instance().entropy_token = mode;
  record("set_init0_entropy_token " + std::to_string(mode));
}
int is_fips_cc_enabled(void) { return instance().fips_cc; }

void log_system_event(int id, int one, int level, const char *category, int a, int b, const char *text) {
  // The leading false marks a system event, true an admin one; the empty string fills the origin,
  // which only admin events have. Null texts become empty, since a std::string cannot be made from
  // null.
  instance().events.push_back({false, id, one, level, category ? category : "", "", a, b, text ? text : ""});
  record("log_system_event " + std::to_string(id));
}

void log_admin_event(int id, int one, int level, const char *user, const char *origin, int a, int b,
                     const char *text) {
  instance().events.push_back(
      {true, id, one, level, user ? user : "", origin ? origin : "", a, b, text ? text : ""});
  record("log_admin_event " + std::to_string(id));
}

const char *get_user4log(void) {
  record("get_user4log");
  // The pointer is into the Platform's string, so it holds until the user is changed or the
  // platform is reset.
  return instance().user.c_str();
}
const char *get_login_from(void) {
  record("get_login_from");
  return instance().login_from.c_str();
}

void message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  instance().messages.push_back(fips::printf_text(format, args));
  va_end(args);
  // The log line carries no text; the formatted message is in messages.
  record("message");
}

int get_rnd_bytes(unsigned char *buffer, int length) {
  record("get_rnd_bytes " + std::to_string(length));
  if (instance().random_source) {
    instance().random_source(buffer, length);
  } else {
    // Predictable bytes: a first call for 4 gives 1 2 3 4 and the next goes on from 5, wrapping
    // from 255 to 0. The counter is not part of the Platform, so a reset does not restart it and
    // tests should not expect fixed values.
    static unsigned char counter = 0;
    for (int i = 0; i < length; ++i) buffer[i] = ++counter;
  }
  return length;
}

unsigned long get_current_jiffies(void) { return instance().jiffies; }

int strip_cc_trailer(const char *image, const char *trailer_path, int *length) {
  record(std::string("strip_cc_trailer ") + image + " " + trailer_path);
  // Runs before the length and result are read, so the hook can still change both.
  if (instance().on_strip) instance().on_strip(image, trailer_path);
  if (length != nullptr) *length = instance().strip_length;
  return instance().strip_result;
}

int cc_check_cc_upgrade(const char *image, const char *trailer_path, int length) {
  record(std::string("cc_check_cc_upgrade ") + image + " " + trailer_path + " " + std::to_string(length));
  return instance().upgrade_result;
}

int cc_check_file(const char *path, const char *signature_path, int option, struct rsa_st *key) {
  record(std::string("cc_check_file ") + path + " " + signature_path + " " + std::to_string(option) +
         (key != nullptr ? " key" : " nokey"));
  if (instance().on_check_file) instance().on_check_file(path, key);
  // Looked up after the hook, which may add a result for this path. A path without an entry gets
  // 0.
  auto it = instance().check_file_results.find(path);
  return it == instance().check_file_results.end() ? 0 : it->second;
}

int if_list_all_dev(if_dev_callback callback, void *unused) {
  record(std::string("if_list_all_dev") + (unused == nullptr ? " 0" : " arg"));
  for (const std::string &name : instance().devices) {
    // The name points into the devices list, so the callback must copy it to keep it and must not
    // change the list during the walk.
    if_dev_record device{nullptr, nullptr, name.c_str()};
    callback(&device);
  }
  return 0;
}

int if_up(const char *name) {
  record(std::string("if_up ") + name);
  return 0;
}

int if_down(const char *name) {
  record(std::string("if_down ") + name);
  return 0;
}

int sys_shutdown(void) {
  record("sys_shutdown");
  return 0;
}

const char *host_root(void) { return instance().root.c_str(); }

int host_random_ioctl(int fd, unsigned long command, void *arg) {
  rec::RandomIoctl call{fd, command, {}};
  if (command == FIPS_RANDOM_FEED && arg != nullptr) {
    const auto *bytes = static_cast<const unsigned char *>(arg);
    // Copies the whole record, as the caller may reuse or clear its buffer after the call. For
    // this command, arg must therefore point to a full fips_feed_record.
    call.feed.assign(bytes, bytes + sizeof(fips_feed_record));
  }
  instance().random_ioctls.push_back(call);
  record("host_random_ioctl " + hex(command));
  return instance().random_ioctl ? instance().random_ioctl(fd, command, arg) : 0;
}

int host_reboot(int command) {
  // The cast keeps a negative command to 32 bits: -1 is logged as 0xffffffff, not widened to
  // 0xffffffffffffffff.
  record("host_reboot " + hex(static_cast<unsigned int>(command)));
  return 0;
}

int host_iopl(int level) {
  record("host_iopl " + std::to_string(level));
  return instance().iopl_result;
}

void host_outb(unsigned char value, unsigned short port) {
  // Both numbers are logged in hex without padding: value 5 to port 128 gives "host_outb 0x5
  // 0x80".
  record("host_outb " + hex(value) + " " + hex(port));
}

int host_system(const char *command) {
  record(std::string("host_system ") + (command ? command : "(null)"));
  return instance().system_result;
}

// Returns at once with 0, as sleep does when the full time has passed, so tests check the recorded
// seconds without waiting.
unsigned int host_sleep(unsigned int seconds) {
  record("host_sleep " + std::to_string(seconds));
  return 0;
}

int host_key_phrase(unsigned char phrase[FIPS_KEY_PHRASE_SIZE]) {
  // With no phrase set, the call fails, leaves the buffer untouched and skips the hook.
  if (!instance().key_phrase) return -1;
  std::memcpy(phrase, instance().key_phrase->data(), FIPS_KEY_PHRASE_SIZE);
  // The hook gets the caller's own buffer, already filled, so a test can note its address or alter
  // the bytes.
  if (instance().on_key_phrase) instance().on_key_phrase(phrase);
  return 0;
}

}  // extern "C"
