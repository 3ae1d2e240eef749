/* SPDX-License-Identifier: Apache-2.0 */
// A file of samples, one a byte, read whole or one block of it (-l index,samples),
// with the SHA-256 of the whole file as the reference tool reports it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "sp800_90b/samples.h"

namespace sp800_90b_tool {

struct Block {
  std::size_t index = 0;
  std::size_t samples = 0;
};

struct SampleFile {
  fipsctl::sp800_90b::Symbols raw;  // the samples assessed
  std::string sha256;               // of the whole file, in hexadecimal
};

// Reads `path`: only a regular file (a FIFO, a device or a directory is refused
// rather than waited on or read), at most fipsctl::sp800_90b::kMaxSamples samples
// assessed. False, with a line on standard error, when it cannot.
bool read_samples(const std::string &path, const std::optional<Block> &block, SampleFile &file);

// The distinct values among `raw`, each cut to its low `bits` bits.
int distinct_values(const fipsctl::sp800_90b::Symbols &raw, int bits);

}  // namespace sp800_90b_tool
