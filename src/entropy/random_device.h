/* SPDX-License-Identifier: Apache-2.0 */
// The kernel's random device, which takes the commands of fips/platform.h
// (FIPS_RANDOM_*).
#pragma once

#include <fcntl.h>

#include "fips/platform.h"
#include "util/fixed_paths.h"
#include "util/io.h"

namespace fips {

// Opened only to carry the commands: never read, and a FIFO put in its place
// must not hold the caller in open().
inline UniqueFd open_urandom() noexcept {
  return open_file(kUrandomDevice, {.flags = O_RDONLY | O_NONBLOCK, .options = kFixedPath});
}

}  // namespace fips
