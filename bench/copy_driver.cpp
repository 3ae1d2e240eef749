// SPDX-License-Identifier: Apache-2.0
// bench_copy UNIT SOURCE DESTINATION: copies a file and forces the copy to storage.
#include <cstdio>

#include "bench/driver.h"
#include "fips/fips.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_copy UNIT SOURCE DESTINATION\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  return fips_copyfile(argv[2], argv[3]) == 0 ? 0 : 1;
}
