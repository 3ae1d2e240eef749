// Shared step of the zeroization walks.
#pragma once

#include <sys/stat.h>

namespace fips {

// Overwrites the regular file `name` (relative to `dir_fd`, or a path with
// AT_FDCWD) in place with zero bytes and forces them to storage. Links are
// never opened. 0 when the file was opened, -1 when it could not be.
int zero_file_at(int dir_fd, const char *name) noexcept;

}  // namespace fips
