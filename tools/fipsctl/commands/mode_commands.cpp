// SPDX-License-Identifier: Apache-2.0
// Commands that switch the mode and set the entropy-token mode.
#include <sys/stat.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "commands/clear_unit.h"
#include "commands/restart_unit.h"
#include "fips/fips.h"
#include "frame/tool.h"
#include "input/bootstrap_scan.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"
#include "util/io.h"
#include "util/record_sizes.h"
#include "util/wiped.h"

namespace fipsctl {
namespace {

// The most of a seed file the library keeps.
constexpr std::size_t kMaxSeedRead = fips::kSeedKeySize;

// Filled by the parser and read by enable() once the command runs. At most one of the two seed
// options is given, because they exclude each other; with neither, the library makes the seed.
struct EnableOptions {
  std::string seed_hex;
  std::string seed_file;
  bool dynamic_token = false;
  // In minutes, so the default is one day (24 * 60); the parser admits 0 up to the largest int.
  int reseed_interval = 1440;
  bool ssl_client_restrict = false;
};

// Decodes two digits per byte, high digit first: "1f" gives 1 * 16 + 15 = 31. Empty text succeeds
// with zero bytes. An odd length leaves bytes untouched, but a bad digit is found after the buffer
// was replaced, so its content means nothing when the result is false.
bool parse_hex(const std::string &text, fips::Wiped<unsigned char[]> &bytes) {
  if (text.size() % 2 != 0) return false;
  bytes = fips::Wiped<unsigned char[]>(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (char c : text.substr(i, 2)) {
      // The digit test comes first because std::stoi throws on a character it cannot convert; the
      // cast is needed because std::isxdigit is undefined for a negative char.
      int digit =
          std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes.data()[i / 2] = static_cast<unsigned char>(value);
  }
  return true;
}

// The seed key's bytes from a file of the unit; false with the reason on standard error.
// One byte past the most the library keeps is read, to tell the operator it is cut.
bool read_seed(const std::string &file, fips::Wiped<unsigned char[]> &seed) {
  fips::UniqueFd fd = open_regular_file(file);
  if (!fd) return false;
  seed = fips::Wiped<unsigned char[]>(kMaxSeedRead + 1);
  ssize_t n = fips::read_full(fd.get(), seed.data(), seed.size());
  if (n < 0) {
    fail("cannot read the seed file " + file + ": " + sim::reason(errno));
    return false;
  }
  seed.shrink(static_cast<std::size_t>(n));
  if (seed.size() == 0) fail("cannot use the seed file " + file + ": it is empty");
  if (seed.size() > kMaxSeedRead) {
    struct stat st {};
    std::string size = ::fstat(fd.get(), &st) == 0 ? std::to_string(st.st_size) + " bytes" : "longer";
    fail("warning: the seed file " + file + " holds " + size + ": only its first " +
             std::to_string(kMaxSeedRead) + " are kept",
         kSuccess);
  }
  return seed.size() != 0;
}

using fips::kScriptFile;

using fips::kSeedFile;

// When the seed file last changed; zero while it is missing.
struct timespec seed_file_change() {
  sim::UnitName name = sim::UnitName::resolve(kSeedFile, false);
  struct stat st {};
  // A name that does not resolve gives the same zero time as a missing file, and enable_problem()
  // takes tv_sec == 0 to mean that no seed file is there.
  if (!name || !name.status(st)) return {};
  // The status-change time moves on every write and, unlike the modification time, cannot be set
  // back by a program.
  return st.st_ctim;
}

// Why fips_enable failed, from what it left: the seed file first, then the script,
// whose sections are written in order from the configuration database.
std::string enable_problem(const struct timespec &seed_before, std::size_t scripts_before) {
  // Compared with the time enable() took before the call: an unchanged or zero time means the seed
  // was not written, and nothing later needs looking at.
  const struct timespec seed_after = seed_file_change();
  if (seed_after.tv_sec == 0 ||
      (seed_after.tv_sec == seed_before.tv_sec && seed_after.tv_nsec == seed_before.tv_nsec))
    return std::string("cannot write the seed file ") + kSeedFile;
  // Counts the scripts again: with one before and still one now, nothing was appended. With two
  // now, a script was begun, and the first section found missing below names the cause.
  const BootstrapScan scan = scan_bootstrap_scripts();
  if (scan.scripts <= scripts_before)
    return std::string("cannot open ") + kScriptFile + " to append the bootstrap script";
  if (!scan.admin) return "the unit's configuration has no account admin";
  if (!scan.interface) return "the unit's interface table cannot be read";
  if (!scan.global) return "the unit's configuration has no system-global settings";
  return std::string("the bootstrap script in ") + kScriptFile + " could not be completed";
}

int enable(const EnableOptions &options) {
  fips::Wiped<unsigned char[]> seed;
  if (!options.seed_hex.empty() && !parse_hex(options.seed_hex, seed))
    return fail("--seed-hex takes an even number of hexadecimal digits");
  if (!options.seed_hex.empty() && seed.size() > kMaxSeedRead)
    fail("warning: the seed key is " + std::to_string(seed.size()) + " bytes: only its first " +
             std::to_string(kMaxSeedRead) + " are kept",
         kSuccess);
  if (!options.seed_file.empty() && !read_seed(options.seed_file, seed)) return kFailure;
  fips_cc_settings settings{1, options.reseed_interval, options.ssl_client_restrict ? 1 : 0};
  const std::size_t scripts_before = scan_bootstrap_scripts().scripts;
  const struct timespec seed_before = seed_file_change();
  // No seed given: the library draws 64 random bytes itself.
  bool enabled = fips_enable(seed.size() == 0 ? nullptr : seed.data(), static_cast<int>(seed.size()),
                             options.dynamic_token ? 1 : 0, &settings) == 0;
  // The script is appended, never replaced: what reads the file meets both.
  if (scripts_before > 0 && scan_bootstrap_scripts().scripts > scripts_before)
    fail(std::string("warning: ") + kScriptFile +
             " already held a bootstrap script: another one was appended after it",
         kSuccess);
  if (!enabled) return fail("enabling FIPS-CC mode failed: " + enable_problem(seed_before, scripts_before));
  return succeed("FIPS-CC mode enabled; it takes effect when the unit restarts");
}

// The files that hold the mode's keys: after a disable, none may be left.
constexpr const char *kKeyFiles[] = {fips::kSeedFile, fips::kConfigSealFile};

using fips::kEntropyTokenFile;

// True only when the file is known to be missing. Any other error, such as denied access, counts
// as still there, so disable() does not report a key as destroyed without proof. errno is read
// straight after the failed status call, before anything can overwrite it.
bool gone(const char *file) {
  sim::UnitName name = sim::UnitName::resolve(file, false);
  struct stat st {};
  if (!name) return name.error() == ENOENT;
  return !name.status(st) && errno == ENOENT;
}

int disable() {
  bool reported = fips_disable() != 0;
  std::string left;
  for (const char *file : kKeyFiles) {
    if (!gone(file)) left += (left.empty() ? "" : ", ") + std::string(file);
  }
  if (!reported && left.empty()) {
    // The FIPS-CC flag is the running unit's: it stays on, as status shows, until a restart.
    std::optional<sim::Flags> flags = sim::read_flags();
    if (!flags) return fail(sim::platform_failure());
    return succeed(flags->fips_cc != 0 ? "FIPS-CC mode disabled; it takes effect when the unit restarts"
                                       : "FIPS-CC mode disabled");
  }
  // The mode flag is written whatever became of the keys: say which way it went.
  std::string flag = sim::platform_failure().empty() ? "FIPS mode is off" : sim::platform_failure();
  if (!left.empty()) return fail("the key could not be destroyed: " + left + " left on the unit; " + flag);
  if (!gone(kEntropyTokenFile))
    return fail(std::string("cannot remove the entropy-token setting ") + kEntropyTokenFile + "; " + flag);
  // Every file is gone, so what failed was the overwrite before a removal.
  return fail(
      "the key could not be destroyed: a key file was removed without being overwritten with zeros; " + flag);
}

}  // namespace

void add_mode_commands(Tool &tool) {
  auto force = std::make_shared<bool>(false);
  CLI::App *init = tool.command(
      "init", "Create a sample simulated unit in --root",
      [&tool, force] {
        std::string error;
        struct stat st {};
        const bool held = ::lstat((tool.root() + "/sim").c_str(), &st) == 0;
        if (held && !*force)
          return fail(tool.root() + " already holds a simulated unit (init --force replaces it)");
        if (*force && !clear_unit(tool.root(), error)) return fail(error);
        if (!sim::init_unit(tool.root(), error)) return fail(error);
        print(std::string(held ? "recreated" : "created") + " a simulated unit in " + tool.root() + "\n");
        return static_cast<int>(kSuccess);
      },
      false);
  init->add_flag("--force", *force, "Replace the unit already in --root (a damaged one) with a fresh unit");

  auto options = std::make_shared<EnableOptions>();
  CLI::App *en = tool.command("enable", "Switch FIPS-CC mode on", [options] { return enable(*options); });
  auto *hex = en->add_option("--seed-hex", options->seed_hex,
                             "Seed key as hexadecimal digits (visible to other users: prefer --seed-file)")
                  ->check(CLI::Validator(
                      [](std::string &text) {
                        fips::Wiped<unsigned char[]> ignored;
                        return parse_hex(text, ignored)
                                   ? std::string()
                                   : text + " is not an even number of hexadecimal digits";
                      },
                      "HEX"));
  en->add_option("--seed-file", options->seed_file, "File on the unit whose bytes are the seed key")
      ->excludes(hex);
  en->add_flag("--dynamic-token", options->dynamic_token, "Entropy token optional rather than required");
  en->add_option("--reseed-interval", options->reseed_interval, "Minutes between reseeds of the generators")
      ->capture_default_str()
      ->check(CLI::Range(0, std::numeric_limits<int>::max()));
  en->add_flag("--ssl-client-restrict", options->ssl_client_restrict, "Restrict SSL clients");

  tool.command("disable", "Switch FIPS-CC mode off and wipe its key files", disable);

  // Taken as text so that a word that is no number is reported like any other wrong mode.
  auto mode = std::make_shared<std::string>();
  CLI::App *token =
      tool.command("token-mode", "Set the entropy-token mode: 1 optional, 2 not used, 4 required", [mode] {
        if (fips_entropy_token_set(static_cast<int8_t>(std::stoi(*mode))) != 0)
          return fail("cannot write the entropy-token setting");
        return succeed("entropy-token mode " + *mode);
      });
  token->add_option("mode", *mode, "1, 2 or 4")
      ->required()
      ->check(CLI::IsMember({std::to_string(FIPS_ENTROPY_TOKEN_OPTIONAL),
                             std::to_string(FIPS_ENTROPY_TOKEN_NOT_USED),
                             std::to_string(FIPS_ENTROPY_TOKEN_REQUIRED)}));

  tool.command("restart", "Restart the simulated unit: it comes up in FIPS-CC mode when FIPS mode is on",
               restart_unit);

  auto state = std::make_shared<std::string>();
  CLI::App *cc = tool.command("fips-cc", "Set the simulated unit's FIPS-CC flag directly", [state] {
    if (!sim::set_fips_cc(*state == "on" ? 1 : 0)) return fail(sim::platform_failure());
    return succeed("FIPS-CC flag " + *state);
  });
  cc->add_option("state", *state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
}

}  // namespace fipsctl
