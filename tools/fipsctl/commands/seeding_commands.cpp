// SPDX-License-Identifier: Apache-2.0
// Seeding commands: seed, reseed and a test run of the unit's seed generation,
// and the simulator's switch for the random device's generator tests. A seed is
// a secret: these commands say that one was made and where it came from (from
// the event and effects logs), never what it is.
#include <fcntl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fips/fips.h"
#include "frame/tool.h"
#include "output/progress.h"
#include "output/unit_activity.h"
#include "sim/sim.h"
#include "util/fixed_paths.h"
#include "util/io.h"
#include "util/record_sizes.h"
#include "util/wiped.h"

namespace fipsctl {
namespace {

using fips::kPrngStateFile;
constexpr const char *kSuccessWord = " successfully ";
// The library's diagnostic for a saved state that may not be on storage.
constexpr const char *kStateNotSaved = "Failed to save PRNG state";
// How the success line names a seed that came from the fallback.
constexpr const char *kFallbackWords = " from the old method";

using fips::kSeedSize;

enum class Run { kSeeding, kReseeding, kTest };

// Whether the unit's saved state holds exactly `seed`: the library's save
// returns nothing, so this is how a save that failed is told from one that did not.
bool state_holds(const unsigned char (&seed)[kSeedSize]) {
  fips::UniqueFd fd = sim::open_regular_in_unit(kPrngStateFile, O_RDONLY);
  if (!fd) return false;
  fips::Wiped<unsigned char[kSeedSize + 1]> saved;
  const ssize_t n = fips::read_full(fd.get(), saved.data(), saved.size());
  return n == static_cast<ssize_t>(kSeedSize) && std::memcmp(saved.data(), seed, kSeedSize) == 0;
}

// What the library's seeding could not do underneath its success line: it
// answers nothing, logs its success whether or not the kernel was fed, and
// keeps the fallback's own seed when the platform's generator gives nothing.
std::vector<std::string> unseen_failures(const char *kind, bool from_fallback) {
  const sim::RandomRecord &record = sim::random_record();
  std::vector<std::string> failures;
  if (record.feeds == 0) {
    failures.push_back(std::string(kind) + " fed nothing to the kernel: " +
                       (record.feed_refused.empty()
                            ? "the library could not open the unit's /dev/urandom"
                            : "the unit's random device refused the feed (" + record.feed_refused + ")"));
  }
  if (from_fallback && record.generator_wanted != 0) {
    const std::string why =
        record.generator_error != 0 ? sim::reason(record.generator_error) : "no more bytes";
    failures.push_back(std::string(kind) + " got " + std::to_string(record.generator_gave) + " of " +
                       std::to_string(record.generator_wanted) +
                       " bytes from the platform's random generator (" + why + "): the seed saved is " +
                       (record.generator_gave == 0 ? "" : "in part ") +
                       "the old method's fallback seed, not the generator's output");
  }
  return failures;
}

int run_seeding(void (*entry)(unsigned char *), Run run) {
  std::optional<Progress> waiting;
  if (prepare_token_wait()) waiting.emplace("waiting for the entropy token");
  LogMarks marks;
  sim::random_record() = {};
  // The seed is taken only to compare it with what was saved; it is never shown.
  fips::Wiped<unsigned char[kSeedSize]> seed;
  entry(seed.data());
  const bool saved = run != Run::kTest && state_holds(seed.get());
  seed.wipe();
  waiting.reset();
  bool logged = false;
  bool from_fallback = false;
  for (const std::string &text : new_seeding_events(marks)) {
    logged = logged || text.find(kSuccessWord) != std::string::npos;
    from_fallback = from_fallback || text.ends_with(kFallbackWords);
    print("event: " + text + "\n");
  }
  print_new_effects(marks);
  if (run == Run::kTest) return succeed("test run of seed generation finished; its seed is dropped");
  const char *kind = run == Run::kSeeding ? "seeding" : "reseeding";
  // A log that could not be read back says nothing about the run: that is the failure.
  if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
  if (!logged) return fail(std::string(kind) + " logged no success");
  std::vector<std::string> failures = unseen_failures(kind, from_fallback);
  // The library says so when the state's write or close failed, even where the bytes read back.
  if (!saved || new_message_holds(marks, kStateNotSaved))
    failures.push_back(std::string("the seed could not be saved in ") + kPrngStateFile);
  if (!failures.empty()) {
    std::string line;
    for (const std::string &failure : failures) line += (line.empty() ? "" : "; ") + failure;
    return fail(line);
  }
  return succeed(std::string("the seed is saved in ") + kPrngStateFile + " and not shown");
}

}  // namespace

void add_seeding_commands(Tool &tool) {
  tool.command("seed", "Seed the unit's random generators (the seed itself is never shown)",
               [] { return run_seeding(init_seeds_prng, Run::kSeeding); })
      .summary("Seed the unit's random generators");
  tool.command("reseed", "Reseed the unit's random generators (the seed itself is never shown)",
               [] { return run_seeding(reseed_prng, Run::kReseeding); })
      .summary("Reseed the unit's random generators");
  tool.command("test-prng", "Run seed generation as a test: nothing is fed, saved or logged",
               [] { return run_seeding(test_prng, Run::kTest); })
      .summary("Run seed generation as a test");

  auto setting = std::make_shared<std::string>();
  Command &rng_fail = tool.command(
      "rng-fail", "Simulator only: make the random device's generator tests fail (on) or pass (off)",
      [setting] {
        bool on = *setting == "on";
        std::string error;
        if (!sim::set_rng_tests_fail(on, error)) return fail(error);
        return succeed(std::string("the random device's generator tests will ") + (on ? "fail" : "pass"));
      });
  rng_fail.summary("Simulator only: make the generator tests fail");
  rng_fail.add_option("setting", *setting, "on or off").required().one_of({"on", "off"});
}

}  // namespace fipsctl
