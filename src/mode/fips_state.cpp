// SPDX-License-Identifier: Apache-2.0
#include "mode/mode_state.h"
#include "platform/appliance.h"

namespace fips {

int is_fips_enabled() noexcept { return get_init0_fips_mode(); }

}  // namespace fips
