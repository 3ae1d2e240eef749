// bench_tree UNIT READERS: the keyed digest of the unit's /data/config read
// ahead by READERS threads (0: the walk reads every file itself), in hex.
// Links the library's objects, so that the number of readers can be chosen.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "bench/driver.h"
#include "integrity/keyed_digest.h"
#include "integrity/tree_walk.h"
#include "util/io.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_tree UNIT READERS\n");
    return 2;
  }
  if (!bind_unit(argv[1])) return 1;
  fips::UniqueFd root = fips::open_fixed("/", O_PATH | O_DIRECTORY);
  fips::KeyedDigest digest;
  unsigned char out[fips::kDigestSize];
  const auto readers = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
  if (!root || !digest || fips::feed_tree(root.get(), "data/config", digest, readers) != 0 ||
      !digest.finish(out))
    return 1;
  for (unsigned char byte : out) std::printf("%02x", byte);
  std::printf("\n");
  return 0;
}
