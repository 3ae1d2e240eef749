// SPDX-License-Identifier: Apache-2.0
// lookahead_bench FILE [v53]: runs the configuration look-ahead once on FILE and
// prints its result on standard output, the time it took on standard error.
// lookahead_bench --piece: prints the bytes the look-ahead reads at a time,
// the piece its floor reads in.
// Links libfips and the tests' recording platform: the look-ahead only reads
// FILE, and every fixed path resolves under a scratch root made here.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "fips/mode.h"
#include "mode/config_scan.h"
#include "tests/support/recording_platform.h"

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--piece") == 0) {
    std::printf("%zu\n", fips::kScanPiece);
    return 0;
  }
  const bool v53 = argc == 3 && std::strcmp(argv[2], "v53") == 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !v53)) {
    std::fprintf(stderr, "usage: lookahead_bench FILE [v53]\n");
    return 2;
  }
  char root[] = "/tmp/fips-bench-XXXXXX";
  if (mkdtemp(root) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  rec::reset(root);

  const auto begin = std::chrono::steady_clock::now();
  const int result = v53 ? fips_status_lookahead_v53(argv[1]) : fips_status_lookahead(argv[1]);
  const auto elapsed = std::chrono::steady_clock::now() - begin;

  std::printf("%s %d\n", v53 ? "fips_status_lookahead_v53" : "fips_status_lookahead", result);
  std::fprintf(
      stderr, "elapsed_us %lld\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
  ::rmdir(root);
  return 0;
}
