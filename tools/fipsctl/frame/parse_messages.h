/* SPDX-License-Identifier: Apache-2.0 */
// The argument parser's messages in the tool's own words: one line that says
// what is wrong with the command line, in lower case, without the parser's jargon.
#pragma once

#include <string>

namespace fipsctl {

// The line for a parser message (`what` of a CLI11 parse error); a message
// this tool does not know is passed on with its first letter in lower case.
std::string reworded_parse_error(const std::string &what);

}  // namespace fipsctl
