/* SPDX-License-Identifier: Apache-2.0 */
// State of the mode inside one process, and the helpers that keep it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/fixed_paths.h"  // the mode's files

namespace fips {

inline constexpr std::size_t kSeedKeySize = 64;

// The platform's FIPS mode flag; non-zero means on.
int is_fips_enabled() noexcept;

// Keeps the seed key in memory and writes it to the seed file; false when the
// file could not be written whole.
bool create_seed_file(const unsigned char *seed, unsigned int len) noexcept;

// Loads the entropy-token mode from its file into the platform flag.
void init_fips() noexcept;

}  // namespace fips
