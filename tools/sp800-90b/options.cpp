// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tool_output.h"
#include "usage.h"

namespace sp800_90b_tool {

// Turns a subcommand's argv into checked options and a loaded sample file. read_sequence drives
// the work: parse_sequence_options walks the flags, the number parsers check each value, then the
// file is read and the sample width is settled. The number parsers write their result only on
// success, so a caller's default survives a refusal. getopt keeps its position in process-wide
// variables, so they are reset before each parse and two parses must not run at once.
bool parse_count(const std::string &text, unsigned long low, unsigned long high, unsigned long &value) {
  // strtoul by itself skips leading blanks and accepts a sign, turning "-1" into a huge value, so
  // only digits get through to it.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoul reports overflow through errno but does not reset it on success, so an older error
  // would otherwise look like a new one.
  errno = 0;
  char *end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

bool parse_number(const std::string &text, long double &value) {
  // This keeps out the "inf", "nan", hexadecimal and leading blanks that strtold takes. Text like
  // "e5" gets past it, but strtold then stops at the first character and the test of *end refuses
  // it.
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  errno = 0;
  char *end = nullptr;
  const long double v = std::strtold(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool parse_bits(const std::string &text, int &bits) {
  unsigned long v = 0;
  if (!parse_count(text, 1, 8, v)) return false;
  bits = static_cast<int>(v);
  return true;
}

bool parse_sequence_options(int argc, char **argv, SequenceOptions &o) {
  optind = 1;
  // getopt's own messages are turned off; the default case reports through fail instead.
  opterr = 0;
  int c = 0;
  while ((c = getopt(argc, argv, "icatvql:o:")) != -1) {
    switch (c) {
      case 'i':
        // -i and -c set the same flag, as do -a and -t, so the last one given wins.
        o.conditioned = false;
        break;
      case 'c':
        o.conditioned = true;
        break;
      case 'a':
        o.truncated = false;
        break;
      case 't':
        o.truncated = true;
        break;
      case 'v':
        ++o.verbose;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'o':
        o.json = optarg;
        break;
      case 'l': {
        const std::string arg = optarg;
        const std::size_t comma = arg.find(',');
        unsigned long index = 0;
        unsigned long samples = 0;
        // "2,1000" gives block 2 of 1000 samples, that is samples 2000 to 2999. "2,3,4" fails
        // because the part after the first comma is not all digits.
        if (comma == std::string::npos || !parse_count(arg.substr(0, comma), 0, 1UL << 40, index) ||
            !parse_count(arg.substr(comma + 1), 1, 1UL << 40, samples))
          return fail("-l takes index,samples: two whole numbers, samples at least 1");
        o.block = Block{index, samples};
        break;
      }
      default:
        return fail(std::string("unknown option or missing argument: -") + static_cast<char>(optopt));
    }
  }
  for (int i = optind; i < argc; ++i) o.arguments.emplace_back(argv[i]);
  return true;
}

std::string command_line(int argc, char **argv) {
  std::string text = "sp800-90b";
  for (int i = 0; i < argc; ++i) text += " " + std::string(argv[i]);
  return text;
}

std::optional<int> read_sequence(int argc, char **argv, const char *synopsis, Sequence &sequence) {
  SequenceOptions &o = sequence.options;
  if (!parse_sequence_options(argc, argv, o) || o.arguments.empty() || o.arguments.size() > 2)
    return usage_error(synopsis);
  if (o.arguments.size() == 2 && !parse_bits(o.arguments[1], sequence.bits)) {
    fail("bits_per_symbol must be between 1 and 8");
    return usage_error(synopsis);
  }
  const std::string &path = o.arguments[0];
  if (!read_samples(path, o.block, sequence.file)) return kError;
  if (sequence.file.raw.size() < 2) {
    fail("'" + path + "' holds fewer than 2 samples");
    return kError;
  }
  // parse_bits cannot yield 0, so 0 still means that no width was given.
  if (sequence.bits == 0) sequence.bits = fipsctl::sp800_90b::inferred_bits(sequence.file.raw);
  return std::nullopt;
}

}  // namespace sp800_90b_tool
