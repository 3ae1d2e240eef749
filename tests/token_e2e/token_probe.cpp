// SPDX-License-Identifier: Apache-2.0
// Reads COUNT bytes from the entropy token with fips_read_entropy and writes
// them to FILE; exits 0 when all were gathered, 1 otherwise, 2 when it is not
// inside a testbed (it would read the machine's own USB busses).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fips/entropy.h"
#include "tests/token_e2e/testbed_mark.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: token_probe COUNT FILE\n", stderr);
    return 2;
  }
  const std::string mark = std::string(token_e2e::kUsbfsRoot) + "/" + token_e2e::kTestbedMark;
  if (::access(mark.c_str(), F_OK) != 0) {
    std::fputs("token_probe: not inside a USB testbed\n", stderr);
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
