// Commands that switch the mode and set the entropy-token mode.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "fips/fips.h"
#include "sim/sim.h"
#include "tools/fipsctl/tool.h"

namespace fipsctl {
namespace {

// Registers the commands that create a unit, switch its mode, set its token mode and restart it.
// Option values live in shared objects that outlast registration: parsing fills them, validators
// refuse bad words, and only then does the chosen callback act. Enabling gathers a seed from
// hexadecimal text or a unit file, or passes none, before it calls the library.
struct EnableOptions {
  std::string seed_hex;
  std::string seed_file;
  bool dynamic_token = false;
  int reseed_interval = 1440;
  bool ssl_client_restrict = false;
};

// Turns digit pairs into bytes, high digit first: "1fA0" gives 0x1f, 0xa0. Empty text succeeds
// with no bytes. After a bad digit `bytes` still holds the pairs before it, so use it only on
// true.
bool parse_hex(const std::string &text, std::vector<unsigned char> &bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (char c : text.substr(i, 2)) {
      // The digit test comes first because std::stoi throws on a character it cannot convert.
      int digit =
          std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
      if (digit < 0) return false;
      // For "1f" this goes from 0 to 1, then to 1 * 16 + 15 = 31.
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

int enable(const EnableOptions &options) {
  std::vector<unsigned char> seed;
  if (!options.seed_hex.empty() && !parse_hex(options.seed_hex, seed))
    return fail("--seed-hex takes an even number of hexadecimal digits");
  if (!options.seed_file.empty()) {
    std::ifstream in(on_unit(options.seed_file), std::ios::binary);
    if (!in) return fail("cannot read the seed file " + options.seed_file);
    seed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty seed would be passed as null below, and the library would quietly draw a random one
    // instead of using the operator's file.
    if (seed.empty()) return fail("the seed file " + options.seed_file + " is empty");
  }
  fips_cc_settings settings{1, options.reseed_interval, options.ssl_client_restrict ? 1 : 0};
  // No seed given: the library draws 64 random bytes itself.
  if (fips_enable(seed.empty() ? nullptr : seed.data(), static_cast<int>(seed.size()),
                  options.dynamic_token ? 1 : 0, &settings) != 0)
    return fail("enabling FIPS-CC mode failed (see the unit's configuration and /data/etc)");
  std::cout << "FIPS-CC mode enabled; it takes effect when the unit restarts\n";
  return kSuccess;
}

}  // namespace

void add_mode_commands(Tool &tool) {
  tool.command(
      "init", "Create a sample simulated unit in --root",
      [&tool] {
        // The root is read here, when the command runs, because --root is not parsed yet at
        // registration. The captured `tool` must therefore outlive the callback.
        std::string error;
        if (!sim::init_unit(tool.root(), error)) return fail(error);
        std::cout << "created a simulated unit in " << tool.root() << "\n";
        return static_cast<int>(kSuccess);
      },
      false);

  auto options = std::make_shared<EnableOptions>();
  CLI::App *en = tool.command("enable", "Switch FIPS-CC mode on", [options] { return enable(*options); });
  auto *hex = en->add_option("--seed-hex", options->seed_hex, "Seed key as hexadecimal digits")
                  ->check(CLI::Validator(
                      [](std::string &text) {
                        // Only the verdict counts here; enable() parses the text again for its
                        // bytes. An empty string returned tells the parser that the value is
                        // accepted.
                        std::vector<unsigned char> ignored;
                        return parse_hex(text, ignored) ? std::string()
                                                        : std::string("an even number of hexadecimal digits");
                      },
                      "HEX"));
  // Excluding the other option matters because enable() would let the file's bytes replace the
  // hexadecimal seed.
  en->add_option("--seed-file", options->seed_file, "File on the unit whose bytes are the seed key")
      ->excludes(hex);
  en->add_flag("--dynamic-token", options->dynamic_token, "Entropy token optional rather than required");
  en->add_option("--reseed-interval", options->reseed_interval, "Reseed interval")->capture_default_str();
  en->add_flag("--ssl-client-restrict", options->ssl_client_restrict, "Restrict SSL clients");

  tool.command("disable", "Switch FIPS-CC mode off and wipe its key files", [] {
    fips_disable();
    std::cout << "FIPS-CC mode disabled\n";
    return static_cast<int>(kSuccess);
  });

  // Taken as text so that a word that is no number is reported like any other wrong mode.
  auto mode = std::make_shared<std::string>();
  CLI::App *token =
      tool.command("token-mode", "Set the entropy-token mode: 1 optional, 2 not used, 4 required", [mode] {
        // The membership check below admits only "1", "2" and "4", so std::stoi cannot throw and
        // the narrowing loses nothing.
        if (fips_entropy_token_set(static_cast<int8_t>(std::stoi(*mode))) != 0)
          return fail("cannot write the entropy-token setting");
        std::cout << "entropy-token mode " << *mode << "\n";
        return static_cast<int>(kSuccess);
      });
  token->add_option("mode", *mode, "1, 2 or 4")->required()->check(CLI::IsMember({"1", "2", "4"}));

  tool.command("restart", "Restart the simulated unit: it comes up in FIPS-CC mode when FIPS mode is on", [] {
    sim::restart();
    // The flag is read after the restart, so the message reports the mode the unit came up in.
    std::cout << "unit restarted; FIPS-CC mode " << (sim::read_flags().fips_cc != 0 ? "on" : "off") << "\n";
    return static_cast<int>(kSuccess);
  });

  auto state = std::make_shared<std::string>();
  CLI::App *cc = tool.command("fips-cc", "Set the simulated unit's FIPS-CC flag directly", [state] {
    // The check below leaves "off" as the only other word.
    sim::set_fips_cc(*state == "on" ? 1 : 0);
    std::cout << "FIPS-CC flag " << *state << "\n";
    return static_cast<int>(kSuccess);
  });
  cc->add_option("state", *state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
}

}  // namespace fipsctl
