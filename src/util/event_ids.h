/* SPDX-License-Identifier: Apache-2.0 */
// The ids of the events the library writes to the unit's log, named once for
// the library and for fipsctl, which finds them there.
#pragma once

namespace fips {

inline constexpr int kSeedEventId = 10000038;       // seeding and reseeding
inline constexpr int kErrorModeEventId = 10000040;  // entering the error mode

}  // namespace fips
