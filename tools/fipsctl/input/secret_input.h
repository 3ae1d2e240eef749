/* SPDX-License-Identifier: Apache-2.0 */
// A secret read from standard input or from a file of the unit, so that it never
// stands on the command line (the process list, the shell's history).
#pragma once

#include <cstddef>
#include <string>

#include "util/wiped.h"

namespace fipsctl {

// The secret in `source` ("-" for standard input, else a file of the unit), one
// final line feed taken off; at most `most` bytes. A terminal is asked with a
// prompt on standard error and its echo off. False, with one line on standard
// error, when it cannot be read, is empty, holds a NUL byte or is longer.
bool read_secret(const std::string &source, std::size_t most, fips::Wiped<char[]> &secret);

}  // namespace fipsctl
