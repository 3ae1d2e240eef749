/* SPDX-License-Identifier: Apache-2.0 */
// What a laboratory's records say of where a figure came from: the date and the
// versions of the tool and the library, in one form for every record.
#pragma once

#include <string>

namespace fipsctl {

// The time now in UTC, "2027-01-04T04:30:00Z"; "unknown" when it cannot be told.
std::string utc_now();
// "fipsctl: 0.1.0\nlibfips: 0.1.0\n"
std::string version_lines();

}  // namespace fipsctl
