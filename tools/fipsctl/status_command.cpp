// The status and events commands.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "fips/fips.h"
#include "sim/sim.h"
#include "tools/fipsctl/tool.h"

namespace fipsctl {
namespace {

// The bound on --last: a negative count is refused rather than wrapped to "all".
constexpr std::size_t kMostEvents = 1000000;

const char *const kKeyFiles[] = {
    "/data/etc/fips_sys",   "/data/etc/entropy_token.dat", "/data/etc/fips_vpn_cfg_hashs.dat",
    "/data/etc/prng_state", "/data/etc/cc_sig.dat",        "/data/etc/system.fips.cfg"};

const char *token_mode_name(int mode) {
  switch (mode) {
    case 2:
      return "token not used";
    case 4:
      return "token required";
    default:
      return "token optional";
  }
}

void print_events(std::size_t count) {
  std::vector<std::string> events = sim::read_lines("sim/events.log");
  std::size_t first = events.size() > count ? events.size() - count : 0;
  for (std::size_t i = first; i < events.size(); ++i) std::cout << "  " << events[i] << "\n";
  if (events.empty()) std::cout << "  (none)\n";
}

// Whether a key file is there, as itself: a link in its place is present too.
const char *presence(const char *file) {
  sim::UnitName name = sim::UnitName::resolve(file, false);
  struct stat st {};
  if (name && name.status(st)) return "present";
  int error = name ? errno : name.error();
  return error == ENOENT || error == ENOTDIR ? "absent" : "cannot be examined";
}

int status() {
  std::optional<sim::Flags> read = sim::read_flags();
  if (!read) return fail(sim::platform_failure());
  const sim::Flags &flags = *read;
  int mode = is_fips_entropy_token_enabled();
  std::vector<std::pair<std::string, bool>> interfaces = sim::interface_states();
  // Nothing is shown from a platform state that could not be read.
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  std::printf("FIPS mode:          %s\n", flags.fips_mode != 0 ? "on" : "off");
  std::printf("FIPS-CC mode:       %s\n", flags.fips_cc != 0 ? "on" : "off");
  std::printf("Entropy-token mode: %d (%s)\n", mode, token_mode_name(mode));
  std::printf("Key files:\n");
  for (const char *file : kKeyFiles) std::printf("  %-34s %s\n", file, presence(file));
  std::printf("Interfaces:");
  for (const auto &[name, up] : interfaces) std::printf(" %s %s", name.c_str(), up ? "up" : "down");
  // std::cout shares the buffer of stdout (kept in step with C's streams), so the
  // events follow in order; the flush and its check come when the tool ends.
  std::printf("\nLast events:\n");
  print_events(5);
  return kSuccess;
}

}  // namespace

void add_status_commands(Tool &tool) {
  tool.command("status", "Show the mode flags, the key files, the interfaces and the last events", status);
  auto count = std::make_shared<std::size_t>(20);
  CLI::App *events = tool.command("events", "Show the unit's event log", [count] {
    print_events(*count);
    return static_cast<int>(kSuccess);
  });
  events->add_option("--last", *count, "How many of the latest events")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{0}, kMostEvents));
}

}  // namespace fipsctl
