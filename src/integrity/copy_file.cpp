// SPDX-License-Identifier: Apache-2.0
// A file copy that is on storage before it reports success.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fips/integrity.h"
#include "integrity/file_copy.h"
#include "integrity/file_stream.h"
#include "util/handles.h"
#include "util/io.h"

namespace fips {

bool copy_to_storage(int in, UniqueFd out) noexcept {
  auto buffer = stream_buffer();
  bool copied = buffer && stream_file(in, buffer.get(), [&out](const unsigned char *data, std::size_t size) {
                  return write_all(out.get(), data, size);
                });
  // The sync and the close are part of the copy: a copy that did not reach storage is no copy.
  if (::fsync(out.get()) != 0) copied = false;
  if (out.close() != 0) copied = false;
  return copied;
}

}  // namespace fips

extern "C" int fips_copyfile(const char *source, const char *destination) noexcept {
  if (source == nullptr || destination == nullptr) return -1;
  // The source must be a readable file before the destination is touched: a
  // directory or a FIFO there would otherwise cost the destination its content.
  fips::UniqueFd in = fips::open_file(source, {.flags = O_RDONLY, .options = fips::kRegularOnly});
  if (!in) return -1;
  fips::UniqueFd out = fips::open_file(
      destination, {.flags = O_WRONLY | O_CREAT, .mode = 0666, .options = fips::kRegularOnly});
  if (!out) return -1;
  // Truncating the destination only once it is known not to be the source,
  // which a copy onto itself would otherwise empty.
  struct stat from {};
  struct stat to {};
  if (::fstat(in.get(), &from) != 0 || ::fstat(out.get(), &to) != 0) return -1;
  if (from.st_dev == to.st_dev && from.st_ino == to.st_ino) return -1;
  if (::ftruncate(out.get(), 0) != 0) return -1;
  bool copied = fips::copy_to_storage(in.get(), std::move(out));
  return copied ? 0 : -1;
}
