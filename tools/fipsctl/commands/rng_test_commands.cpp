// SPDX-License-Identifier: Apache-2.0
// The RNG self-test and the switch that turns the random device's generator
// tests off, with the random-device commands they issued on the unit.
#include <memory>
#include <optional>
#include <string>

#include "fips/fips.h"
#include "frame/tool.h"
#include "output/progress.h"
#include "output/unit_activity.h"
#include "sim/sim.h"

namespace fipsctl {

void add_rng_test_commands(Tool &tool) {
  auto flag = std::make_shared<int>(0);
  Command &test = tool.command(
      "rng-test", "Run the RNG self-tests: the token's output, seed generation, the generator", [flag] {
        std::optional<Progress> waiting;
        if (prepare_token_wait()) waiting.emplace("waiting for the entropy token");
        LogMarks marks;
        int result = fips_rng_test(*flag);
        waiting.reset();
        print_new_effects(marks);
        if (result != 1) return fail("RNG self-test failed");
        return succeed("RNG self-test passed");
      });
  test.summary("Run the RNG self-tests");
  test.add_option("--flag", *flag, "0 asks for the generator test 0x40045204, any other value for 0x40045205")
      .show_default();

  tool.command("disable-rbg-tests", "Switch the random device's generator tests off", [] {
    LogMarks marks;
    fips_disable_rbg_tests();
    // The library reports nothing: the command on the unit's device is the
    // only sign, and it is missing too when the unit could not record it.
    if (!sim::platform_failure().empty()) return fail(sim::platform_failure());
    if (new_effects(marks).empty()) return fail("the unit's /dev/urandom cannot be opened");
    print_new_effects(marks);
    return static_cast<int>(kSuccess);
  });
}

}  // namespace fipsctl
