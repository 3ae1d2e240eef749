// SPDX-License-Identifier: Apache-2.0
// sp800-90b transpose: a restart data set's columns as rows, for the other
// subcommands to assess.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands.h"
#include "options.h"
#include "sample_input.h"
#include "sp800_90b/restart.h"
#include "tool_output.h"
#include "usage.h"
#include "util/io.h"

namespace sp800_90b_tool {

// Writes one restart block of the input to the target with its columns laid out as rows. The block
// is read into memory through read_samples and reordered by columns_of before the target is
// opened. That order matters: opening truncates the target, which may be the input file itself.
int transpose_command(int argc, char **argv) {
  namespace b = fipsctl::sp800_90b;
  optind = 1;
  opterr = 0;
  int verbose = 0;
  std::size_t index = 0;
  int c = 0;
  while ((c = getopt(argc, argv, "vl:")) != -1) {
    switch (c) {
      case 'v':
        ++verbose;
        break;
      case 'l': {
        unsigned long v = 0;
        // The cap keeps index times 1000000 near 1.07e15 at most, well inside a 64-bit offset.
        if (!parse_count(optarg, 0, 1UL << 30, v)) {
          fail("-l takes the index of a block of 1000000 samples");
          return usage_error(kTransposeUsage);
        }
        index = v;
        break;
      }
      default:
        fail(std::string("unknown option or missing argument: -") + static_cast<char>(optopt));
        return usage_error(kTransposeUsage);
    }
  }
  if (argc - optind != 2) return usage_error(kTransposeUsage);
  const std::string in = argv[optind];
  const std::string target = argv[optind + 1];
  constexpr std::size_t kCells = b::kRestartRows * b::kRestartColumns;
  SampleFile f;
  // A block is always asked for, so the input may hold several data sets; one that ends before the
  // block does is refused.
  if (!read_samples(in, Block{index, kCells}, f)) return kError;
  const b::Symbols columns = b::columns_of(f.raw);
  if (verbose > 0) {
    // The inferred width serves the message only; the bytes written are not cut to it.
    const int bits = b::inferred_bits(f.raw);
    out("Opening input file: '%s'\nLoaded %zu samples of %d distinct %d-bit-wide symbols\nOpening output "
        "file: '%s'\n",
        in.c_str(), f.raw.size(), distinct_values(f.raw, bits), bits, target.c_str());
  }
  fips::UniqueFd fd = fips::open_file(
      target.c_str(),
      {.flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, .mode = 0644, .options = fips::kRegularOnly});
  // The steps stop at the first failure, so errno still describes it. fsync has the data pushed to
  // the device before success is reported, and release() hands the descriptor to close so that it
  // is closed once.
  if (!fd || !fips::write_all(fd.get(), columns.data(), columns.size()) || ::fsync(fd.get()) != 0 ||
      ::close(fd.release()) != 0) {
    fail("cannot write " + target + ": " + std::strerror(errno));
    return kError;
  }
  return output_flushed() ? kDone : kError;
}

}  // namespace sp800_90b_tool
