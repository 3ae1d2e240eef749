/* SPDX-License-Identifier: Apache-2.0 */
// The mode's own files, written and loaded inside mode/ only.
#pragma once

#include "state/mode_state.h"
#include "util/record_sizes.h"  // the seed key's

namespace fips {

// Keeps the seed key in memory and writes it to the seed file; false when the
// file could not be written whole.
bool create_seed_file(const unsigned char *seed, unsigned int len) noexcept;

// Loads the entropy-token mode from its file into the platform flag.
void init_fips() noexcept;

}  // namespace fips
