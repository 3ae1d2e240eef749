// SPDX-License-Identifier: Apache-2.0
// bench_zero UNIT FILE: overwrites FILE with zeros as the error mode does.
#include <cstdio>

#include "bench/driver.h"
#include "fips/fips.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_zero UNIT FILE\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  return fips_zero_file(argv[2]) == 0 ? 0 : 1;
}
