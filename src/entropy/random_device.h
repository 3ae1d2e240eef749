/* SPDX-License-Identifier: Apache-2.0 */
// The kernel's random device and the commands this library issues on it.
#pragma once

#include <fcntl.h>

#include "fips/platform.h"
#include "util/fixed_paths.h"
#include "util/io.h"

namespace fips {

// The commands, as the binding contract numbers them for every binding.
inline constexpr unsigned long kFeedCommand = FIPS_RANDOM_FEED;
inline constexpr unsigned long kGeneratorTestCommand = FIPS_RANDOM_GENERATOR_TEST;
inline constexpr unsigned long kGeneratorTestFlaggedCommand = FIPS_RANDOM_GENERATOR_TEST_FLAGGED;
inline constexpr unsigned long kGeneratorTestsOffCommand = FIPS_RANDOM_GENERATOR_TESTS_OFF;

// Opened only to carry the commands: never read, and a FIFO put in its place
// must not hold the caller in open().
inline UniqueFd open_urandom() noexcept {
  return open_file(kUrandomDevice, {.flags = O_RDONLY | O_NONBLOCK, .options = kFixedPath});
}

}  // namespace fips
