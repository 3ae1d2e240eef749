// A file copy that is on storage before it reports success.
#include <unistd.h>

#include <cstdio>

#include "fips/integrity.h"
#include "util/handles.h"

namespace {

constexpr std::size_t kCopyBlockSize = 1024;

}  // namespace

extern "C" int fips_copyfile(const char *source, const char *destination) noexcept {
  fips::File in = fips::File::open(source, "rb");
  if (!in) return -1;
  fips::File out = fips::File::open(destination, "wb");
  if (!out) return -1;

  int result = 0;
  unsigned char block[kCopyBlockSize];
  std::size_t n = 0;
  do {
    n = std::fread(block, 1, sizeof block, in.get());
    if (n < sizeof block && std::ferror(in.get()) != 0) result = -1;
    if (n > 0 && std::fwrite(block, 1, n, out.get()) != n) {
      result = -1;
      break;
    }
  } while (n == sizeof block);
  in.close();

  // Flush, sync and close are part of the copy: a copy that did not reach storage is no copy.
  if (std::fflush(out.get()) != 0 || ::fsync(::fileno(out.get())) != 0) result = -1;
  if (out.close() != 0) result = -1;
  return result;
}
