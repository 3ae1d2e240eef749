// SPDX-License-Identifier: Apache-2.0
// bench_tree UNIT: the keyed digest of the unit's /data/config by the
// library's walk alone, in hex, without the seal's file handling around it.
// Links the library's objects: the walk is not exported.
#include <fcntl.h>

#include <cstdio>

#include "bench/driver.h"
#include "integrity/keyed_digest.h"
#include "integrity/tree_walk.h"
#include "util/io.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_tree UNIT\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  fips::UniqueFd root = fips::open_file("/", {.flags = O_PATH | O_DIRECTORY, .options = fips::kFixedPath});
  fips::KeyedDigest digest;
  unsigned char out[fips::kDigestSize];
  if (!root || !digest || !fips::feed_tree(root.get(), "data/config", digest) || !digest.finish(out))
    return 1;
  for (unsigned char byte : out) std::printf("%02x", byte);
  std::printf("\n");
  return 0;
}
