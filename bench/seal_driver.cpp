// SPDX-License-Identifier: Apache-2.0
// bench_seal UNIT seal|check: seals the unit's /data/config, or checks it against the seal.
#include <cstdio>
#include <cstring>

#include "bench/driver.h"
#include "fips/fips.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_seal UNIT seal|check\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  if (std::strcmp(argv[2], "seal") == 0) return fips_hash_vpn_cfg(0) == 0 ? 0 : 1;
  return fips_check_vpn_cfg(0) == 1 ? 0 : 1;
}
