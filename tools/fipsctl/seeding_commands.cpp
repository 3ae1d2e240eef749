// Seeding commands: seed, reseed and a test run of the unit's seed generation,
// and the simulator's switch for the random device's generator tests. A seed is
// a secret: these commands say that one was made and where it came from (from
// the event and effects logs), never what it is.
#include <fcntl.h>
#include <openssl/crypto.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "fips/fips.h"
#include "sim/sim.h"
#include "src/entropy/seeding.h"
#include "src/util/fixed_paths.h"
#include "src/util/io.h"
#include "tools/fipsctl/progress.h"
#include "tools/fipsctl/tool.h"
#include "tools/fipsctl/unit_activity.h"

namespace fipsctl {
namespace {

using fips::kPrngStateFile;
constexpr const char *kSuccessWord = " successfully ";

using fips::kSeedSize;

enum class Run { kSeeding, kReseeding, kTest };

// Whether the unit's saved state holds exactly `seed`: the library's save
// returns nothing, so this is how a save that failed is told from one that did not.
bool state_holds(const unsigned char (&seed)[kSeedSize]) {
  fips::UniqueFd fd = sim::open_regular_in_unit(kPrngStateFile, O_RDONLY);
  if (!fd) return false;
  unsigned char saved[kSeedSize + 1];
  const ssize_t n = fips::read_full(fd.get(), saved, sizeof saved);
  const bool same = n == static_cast<ssize_t>(kSeedSize) && std::memcmp(saved, seed, kSeedSize) == 0;
  OPENSSL_cleanse(saved, sizeof saved);
  return same;
}

int run_seeding(void (*entry)(unsigned char *), Run run) {
  std::optional<Progress> waiting;
  if (prepare_token_wait()) waiting.emplace("waiting for the entropy token");
  LogMarks marks;
  // The seed is taken only to compare it with what was saved; it is never shown.
  unsigned char seed[kSeedSize] = {};
  entry(seed);
  const bool saved = run != Run::kTest && state_holds(seed);
  OPENSSL_cleanse(seed, sizeof seed);
  waiting.reset();
  bool logged = false;
  for (const std::string &text : new_seeding_events(marks)) {
    logged = logged || text.find(kSuccessWord) != std::string::npos;
    std::cout << "event: " << text << "\n";
  }
  print_new_effects(marks);
  if (run == Run::kTest) return succeed("test run of seed generation finished; its seed is dropped");
  if (!logged)
    return fail(run == Run::kSeeding ? "seeding logged no success" : "reseeding logged no success");
  if (!saved) return fail(std::string("the seed could not be saved in ") + kPrngStateFile);
  return succeed(std::string("the seed is saved in ") + kPrngStateFile + " and not shown");
}

}  // namespace

void add_seeding_commands(Tool &tool) {
  tool.command("seed", "Seed the unit's random generators (the seed itself is never shown)",
               [] { return run_seeding(init_seeds_prng, Run::kSeeding); });
  tool.command("reseed", "Reseed the unit's random generators (the seed itself is never shown)",
               [] { return run_seeding(reseed_prng, Run::kReseeding); });
  tool.command("test-prng", "Run seed generation as a test: nothing is fed, saved or logged",
               [] { return run_seeding(test_prng, Run::kTest); });

  auto setting = std::make_shared<std::string>();
  CLI::App *rng_fail = tool.command(
      "rng-fail", "Simulator only: make the random device's generator tests fail (on) or pass (off)",
      [setting] {
        bool on = *setting == "on";
        std::string error;
        if (!sim::set_rng_tests_fail(on, error)) return fail(error);
        return succeed(std::string("the random device's generator tests will ") + (on ? "fail" : "pass"));
      });
  rng_fail->add_option("setting", *setting, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
}

}  // namespace fipsctl
