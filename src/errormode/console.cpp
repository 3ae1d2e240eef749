// Messages for the operator at the unit's console, whatever standard output is.
#include <cstdarg>
#include <cstdio>

#include "fips/errormode.h"
#include "util/handles.h"
#include "util/path.h"

namespace {

constexpr const char *kConsole = "/dev/console";

}  // namespace

extern "C" void do_fipsmsg(const char *format, va_list args) noexcept {
  // Opened for each message and closed after it, so every message reaches the
  // console whole and no handle is held between messages.
  fips::Path path = fips::fixed_path(kConsole);
  if (!path || format == nullptr) return;
  fips::File console = fips::File::open(path.c_str(), "a");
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
