// Seeding commands: seed, reseed and a test run of the unit's seed generation,
// and the simulator's switch for the random device's generator tests. A seed is
// a secret: these commands say that one was made and where it came from (from
// the event and effects logs), never what it is.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "fips/fips.h"
#include "sim/sim.h"
#include "tools/fipsctl/progress.h"
#include "tools/fipsctl/tool.h"
#include "tools/fipsctl/unit_activity.h"

namespace fipsctl {
namespace {

constexpr const char *kStateFile = "/data/etc/prng_state";
constexpr const char *kSuccessWord = " successfully ";

enum class Run { kSeeding, kReseeding, kTest };

int run_seeding(void (*entry)(unsigned char *), Run run) {
  std::optional<Progress> waiting;
  if (prepare_token_wait()) waiting.emplace("waiting for the entropy token");
  LogMarks marks;
  // No buffer: the library keeps the seed to itself.
  entry(nullptr);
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
  return succeed(std::string("the seed is saved in ") + kStateFile + " and not shown");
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
