// SPDX-License-Identifier: Apache-2.0
// The MD5 digest of a file as 32 hexadecimal digits.
#include <fcntl.h>
#include <md5.h>

#include "fips/integrity.h"
#include "integrity/file_stream.h"
#include "util/handles.h"
#include "util/io.h"

extern "C" int get_file_md5(const char *path, char *out) noexcept {
  if (path == nullptr || path[0] == '\0' || out == nullptr) return -1;
  // Refused unless a regular file: a FIFO would hang the digest.
  fips::UniqueFd file = fips::open_file(path, {.flags = O_RDONLY, .options = fips::kRegularOnly});
  if (!file) return -1;
  auto buffer = fips::stream_buffer();
  if (!buffer) return -1;
  MD5_CTX context;
  MD5Init(&context);
  bool read_all =
      fips::stream_file(file.get(), buffer.get(), [&context](const unsigned char *data, std::size_t size) {
        MD5Update(&context, data, size);
        return true;
      });
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &context);
  // On a read error `out` keeps what it held.
  if (!read_all) return -1;
  return hex_to_str(digest, sizeof digest, out, 2 * MD5_DIGEST_LENGTH + 1);
}
