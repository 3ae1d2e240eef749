// SPDX-License-Identifier: Apache-2.0
#include "frame/parse_messages.h"

#include <array>
#include <cctype>
#include <regex>

namespace fipsctl {
namespace {

// Turns the text of a CLI11 error into one short line. A table of patterns is tried from the top,
// and the first that fits the whole message supplies the wording through its captured parts. A
// value outside a fixed set is handled after the table, and what is left over is passed on nearly
// unchanged.
struct Rewording {
  const char *pattern;
  const char *line;  // std::regex_replace's format: $1, $2, ... the parts matched
};

// CLI11's messages, each with the line that replaces it.
const std::array<Rewording, 9> kRewordings = {{
    {"A subcommand is required", "no command given"},
    {"(-\\S+) is required", "no $1 given"},
    {"(\\S+) is required", "no $1 given"},
    {"(\\S+) excludes (\\S+)", "$1 and $2 cannot be given together"},
    {"The following arguments? (?:was|were) not expected: (-.*)", "unknown option: $1"},
    {"The following arguments? (?:was|were) not expected: (.*)", "unexpected argument: $1"},
    {"Could not convert: (\\S+) = (.*)", "$1: $2 is not a valid value"},
    {"(\\S+): Value (.*) not in range (\\S+) to (\\S+)", "$1: $2 is not a number from $3 to $4"},
    {"(\\S+): \\d+ required \\S+ missing", "$1 needs a value"},
}};

}  // namespace

std::string reworded_parse_error(const std::string &what) {
  for (const Rewording &rewording : kRewordings) {
    const std::regex pattern(rewording.pattern);
    if (std::regex_match(what, pattern)) return std::regex_replace(what, pattern, rewording.line);
  }
  // "3 not in {1,2,4}": the values that are allowed, listed. Compiled on the first
  // message, not at every start of the tool.
  static const std::regex not_member("(\\S+): (.*) not in \\{(.*)\\}");
  std::smatch member;
  if (std::regex_match(what, member, not_member)) {
    return member[1].str() + ": " + member[2].str() + " is not one of " +
           std::regex_replace(member[3].str(), std::regex(","), ", ");
  }
  std::string line = what;
  if (!line.empty()) line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
  return line;
}

}  // namespace fipsctl
