// SPDX-License-Identifier: Apache-2.0
// A short trace of the caller's stack on one line.
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fips/errormode.h"

// Last, so that basename is the POSIX one, which keeps everything after the
// last slash (the symbol and offset) as it is.
#include <libgen.h>

namespace {

constexpr int kMaxFrames = 64;
// Entry 0 is this function; depths 1 to 4 are printed.
constexpr int kPrintedLimit = 5;
constexpr const char *kDefaultSeparator = ", ";

struct FreeSymbols {
  void operator()(char **symbols) const noexcept { std::free(symbols); }
};

void print_pair(FILE *stream, const char *prefix, const char *base) noexcept {
  if (stream != nullptr) {
    std::fprintf(stream, "%s%s", prefix, base);
  } else {
    fipsmsg("%s%s", prefix, base);
  }
}

}  // namespace

extern "C" void oneline_stack(FILE *stream, const char *separator) noexcept {
  if (separator == nullptr) separator = kDefaultSeparator;
  void *frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  // Without symbol strings (memory exhausted) the line is just its end.
  std::unique_ptr<char *, FreeSymbols> symbols(n > 0 ? ::backtrace_symbols(frames, n) : nullptr);
  if (symbols) {
    int last = n < kPrintedLimit ? n : kPrintedLimit;
    for (int depth = 1; depth < last; ++depth) {
      print_pair(stream, depth == 1 ? "" : separator, ::basename(symbols.get()[depth]));
    }
  }
  if (stream != nullptr) {
    std::fputc('\n', stream);
  } else {
    fipsmsg("\n");
  }
}
