// SPDX-License-Identifier: Apache-2.0
// Messages for the operator at the unit's console, whatever standard output is.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>

#include "fips/errormode.h"
#include "util/fixed_paths.h"
#include "util/handles.h"
#include "util/io.h"

namespace {

using fips::kConsole;

// The console as a stream for appending: the terminal device on the
// appliance, a plain file on a simulated unit. Anything else (a FIFO nobody
// reads, a socket) is refused rather than waited on; the descriptor never
// becomes the caller's controlling terminal.
fips::File open_console() noexcept {
  // Once open, a message waits for the terminal as it always has.
  fips::UniqueFd fd = fips::open_file(kConsole, {.flags = O_WRONLY | O_APPEND | O_CREAT,
                                                 .mode = 0666,
                                                 .options = fips::kFixedPath | fips::kNoBlockOpen});
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISREG(st.st_mode)))
    return fips::File();
  return fips::adopt_file(std::move(fd), "a");
}

}  // namespace

extern "C" void do_fipsmsg(const char *format, va_list args) noexcept {
  // Opened for each message and closed after it, so every message reaches the
  // console whole and no handle is held between messages.
  if (format == nullptr) return;
  fips::File console = open_console();
  if (!console) return;
  std::vfprintf(console.get(), format, args);
  std::fflush(console.get());
}

extern "C" void fipsmsg(const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  do_fipsmsg(format, args);
  va_end(args);
}
