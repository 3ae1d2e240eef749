/* SPDX-License-Identifier: Apache-2.0 */
// The mode's state as every subsystem reads it: whether the FIPS mode is on and
// the entropy-token mode's values. It lives apart from mode/ so that seeding and
// the self-tests read it without reaching into the mode's own code.
#pragma once

#include "util/fixed_paths.h"  // the mode's files

namespace fips {

inline constexpr int kTokenOptional = 1;
inline constexpr int kTokenNotUsed = 2;
inline constexpr int kTokenRequired = 4;
inline constexpr int kTokenNotLoaded = -1;

// The platform's FIPS mode flag; non-zero means on.
int is_fips_enabled() noexcept;

}  // namespace fips
