/* SPDX-License-Identifier: Apache-2.0 */
// The reference programs' options, read as they read them (getopt: options may
// come before or after the arguments, "-vv" is two -v).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sample_input.h"

namespace sp800_90b_tool {

struct SequenceOptions {
  bool conditioned = false;    // -c (else -i)
  bool truncated = false;      // -t (else -a)
  int verbose = 0;             // -v, repeated
  bool quiet = false;          // -q, over any -v
  std::optional<Block> block;  // -l index,samples
  std::string json;            // -o FILE
  std::vector<std::string> arguments;
};

// Reads the options of non-iid and iid; false, with a line on standard error, on bad usage.
bool parse_sequence_options(int argc, char **argv, SequenceOptions &o);

// What non-iid and iid assess: their options, the file of FILE [bits_per_symbol] read,
// and its bits per sample, given or inferred.
struct Sequence {
  SequenceOptions options;
  SampleFile file;
  int bits = 0;
};

// Reads a sequence command's options and file; the status to exit with when it cannot
// (bad usage, shown with `synopsis`, or a file that cannot be assessed), none otherwise.
std::optional<int> read_sequence(int argc, char **argv, const char *synopsis, Sequence &sequence);

// A whole number in [low, high] from `text`; false when it is not one.
bool parse_count(const std::string &text, unsigned long low, unsigned long high, unsigned long &value);

// A finite number from `text`, read in long double; false when it is not one.
bool parse_number(const std::string &text, long double &value);

// Bits per sample from `text`: 1 to 8.
bool parse_bits(const std::string &text, int &bits);

// The command line as one string, for the JSON document.
std::string command_line(int argc, char **argv);

}  // namespace sp800_90b_tool
