/* SPDX-License-Identifier: Apache-2.0 */
// The mode's state as the other subsystems read it: whether the FIPS mode is on.
// It lives apart from mode/ so that the self-tests read it without reaching into
// the mode's own code.
#pragma once

#include "util/fixed_paths.h"  // the mode's files

namespace fips {

// The platform's FIPS mode flag; non-zero means on.
int is_fips_enabled() noexcept;

}  // namespace fips
