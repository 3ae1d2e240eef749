// A file copy that is on storage before it reports success.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fips/integrity.h"
#include "integrity/file_stream.h"
#include "util/handles.h"
#include "util/io.h"

extern "C" int fips_copyfile(const char *source, const char *destination) noexcept {
  if (source == nullptr || destination == nullptr) return -1;
  fips::UniqueFd in(::open(source, O_RDONLY | O_CLOEXEC));
  if (!in) return -1;
  fips::UniqueFd out(::open(destination, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!out) return -1;
  // Truncating the destination only once it is known not to be the source,
  // which a copy onto itself would otherwise empty.
  struct stat from {};
  struct stat to {};
  if (::fstat(in.get(), &from) != 0 || ::fstat(out.get(), &to) != 0) return -1;
  if (from.st_dev == to.st_dev && from.st_ino == to.st_ino) return -1;
  if (::ftruncate(out.get(), 0) != 0) return -1;
  auto buffer = fips::stream_buffer();
  if (!buffer) return -1;

  bool copied = fips::stream_file(
      in.get(), buffer.get(),
      [&out](const unsigned char *data, std::size_t size) { return fips::write_all(out.get(), data, size); });
  in.close();
  // The sync and the close are part of the copy: a copy that did not reach storage is no copy.
  if (::fsync(out.get()) != 0) copied = false;
  if (out.close() != 0) copied = false;
  return copied ? 0 : -1;
}
