// SPDX-License-Identifier: Apache-2.0
// bench_md5 UNIT FILE: prints the MD5 digest of FILE as md5sum does.
#include <cstdio>

#include "bench/driver.h"
#include "fips/fips.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_md5 UNIT FILE\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  char digest[33];
  if (get_file_md5(argv[2], digest) != 0) return 1;
  std::printf("%s  %s\n", digest, argv[2]);
  return 0;
}
