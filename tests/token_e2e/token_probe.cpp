// Reads COUNT bytes from the entropy token with fips_read_entropy and writes
// them to FILE; exits 0 when all were gathered, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fips/entropy.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: token_probe COUNT FILE\n", stderr);
    return 2;
  }
  const int count = std::atoi(argv[1]);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count > 0 ? count : 0));
  const int result = fips_read_entropy(bytes.data(), count);
  std::FILE *out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 2;
  if (result > 0) std::fwrite(bytes.data(), 1, static_cast<std::size_t>(result), out);
  std::fclose(out);
  return result == count ? 0 : 1;
}
