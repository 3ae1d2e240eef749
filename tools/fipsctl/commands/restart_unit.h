/* SPDX-License-Identifier: Apache-2.0 */
// `restart`: the simulated power cycle, and what the unit came up with.
#pragma once

namespace fipsctl {

// Restarts the unit and says whether it came up in FIPS-CC mode; the exit status.
// A unit that comes up with FIPS mode on but without its seed key (a state that an
// interrupted or a racing enable and disable can leave) is restarted all the same,
// and the command fails naming the missing file.
int restart_unit();

}  // namespace fipsctl
