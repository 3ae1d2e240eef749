// SPDX-License-Identifier: Apache-2.0
#include "tool_output.h"

#include <cstdarg>

namespace sp800_90b_tool {

// Carries results through stdio's buffer and errors to standard error, with output_flushed() as
// the last step that tells whether the results got out.
const char *const kToolVersion = SP800_90B_VERSION;

void out(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

bool fail(const std::string &text) {
  // Pushes out buffered results first, so the error follows them when both streams share a
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  return false;
}

bool output_flushed() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  std::fprintf(stderr, "Error: cannot write the results to standard output\n");
  return false;
}

}  // namespace sp800_90b_tool
