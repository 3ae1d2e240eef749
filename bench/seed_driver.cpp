// SPDX-License-Identifier: Apache-2.0
// bench_seed UNIT COUNT: seeds the simulated unit's generators COUNT times and
// prints the seconds of one run.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/driver.h"
#include "fips/fips.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_seed UNIT COUNT\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  const long count = std::strtol(argv[2], nullptr, 10);
  unsigned char seed[32];
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) init_seeds_prng(seed);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.9f\n", took.count() / static_cast<double>(count > 0 ? count : 1));
  return 0;
}
