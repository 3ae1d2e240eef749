// SPDX-License-Identifier: Apache-2.0
#include "input/sample_file.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "frame/tool.h"
#include "sim/in_unit.h"
#include "util/io.h"

namespace fipsctl {

// Moves raw samples in and out of unit files, reading through one reused buffer of 65,536 bytes. A
// file of 150,000 bytes reaches `use` as blocks of 65,536, 65,536 and 18,928.
bool for_each_sample_block(const std::string &file,
                           const std::function<bool(const unsigned char *, std::size_t)> &use,
                           std::size_t &total) {
  total = 0;
  fips::UniqueFd fd = open_regular_file(file);
  if (!fd) return false;
  std::vector<unsigned char> block(kSampleBlock);
  while (true) {
    const ssize_t n = fips::read_full(fd.get(), block.data(), block.size());
    if (n < 0) {
      fail("cannot read " + file + ": " + sim::reason(errno));
      return false;
    }
    if (n == 0) return true;
    // Counted before `use` runs, so the block it stops at is included.
    total += static_cast<std::size_t>(n);
    if (!use(block.data(), static_cast<std::size_t>(n))) return true;
    // A short block is taken as the end; an exact multiple of 65,536 ends at the zero read above.
    if (static_cast<std::size_t>(n) < block.size()) return true;
  }
}

fips::UniqueFd create_sample_file(const std::string &file) {
  fips::UniqueFd fd = sim::open_regular_in_unit(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!fd) fail("cannot write " + file + ": " + sim::reason(errno));
  return fd;
}

}  // namespace fipsctl
