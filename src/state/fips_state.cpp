// SPDX-License-Identifier: Apache-2.0
#include "platform/appliance.h"
#include "state/mode_state.h"

namespace fips {

int is_fips_enabled() noexcept { return get_init0_fips_mode(); }

}  // namespace fips
