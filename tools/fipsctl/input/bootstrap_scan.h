/* SPDX-License-Identifier: Apache-2.0 */
// What the unit's bootstrap script file holds, read in pieces: every enable appends
// to it, so it can be far larger than the tool should hold.
#pragma once

#include <cstddef>

namespace fipsctl {

struct BootstrapScan {
  // Bootstrap scripts in the file: each opens with a "config system fips-cc" line.
  std::size_t scripts = 0;
  // The sections the last script holds, in the order the library writes them.
  bool admin = false;
  bool interface = false;
  bool global = false;
};

// The scripts of /data/etc/system.fips.cfg; none when it cannot be read.
BootstrapScan scan_bootstrap_scripts();

}  // namespace fipsctl
