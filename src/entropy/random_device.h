// The kernel's random device and the commands this library issues on it.
#pragma once

#include <fcntl.h>

#include "util/fixed_paths.h"
#include "util/io.h"

namespace fips {

// Write-direction commands of type 'R' with size 4, numbered 0, 4, 5 and 6.
inline constexpr unsigned long kFeedCommand = 0x40045200UL;
inline constexpr unsigned long kGeneratorTestCommand = 0x40045204UL;
inline constexpr unsigned long kGeneratorTestFlaggedCommand = 0x40045205UL;
inline constexpr unsigned long kGeneratorTestsOffCommand = 0x40045206UL;

// Opened only to carry the commands: never read, and a FIFO put in its place
// must not hold the caller in open().
inline UniqueFd open_urandom() noexcept {
  return open_fixed(kUrandomDevice, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

}  // namespace fips
