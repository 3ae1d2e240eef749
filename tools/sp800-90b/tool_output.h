/* SPDX-License-Identifier: Apache-2.0 */
// How the program speaks: results on standard output, errors on standard error,
// and the reference tool's exit statuses (0 done, 255 for bad usage and for a
// file that cannot be assessed).
#pragma once

#include <cstdio>
#include <string>

namespace sp800_90b_tool {

constexpr int kDone = 0;
constexpr int kError = 255;
extern const char *const kToolVersion;

// printf to standard output.
void out(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "Error: TEXT" on standard error; false, so a caller can return it.
bool fail(const std::string &text);

// The reference tool's word for a test's verdict.
inline const char *passed(bool pass) { return pass ? "Passed" : "Failed"; }

// Whether everything written to standard output reached it; says so when not.
bool output_flushed();

}  // namespace sp800_90b_tool
