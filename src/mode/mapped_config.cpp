#include "mode/mapped_config.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace fips {

MappedConfig::MappedConfig(const char *path) noexcept {
  struct stat st {};
  if (path == nullptr || ::stat(path, &st) != 0) return;
  // Only a regular file maps; refusing others here also keeps open() from
  // waiting forever on a FIFO.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) return;
  fd_.reset(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd_) return;
  map_.emplace(fd_.get(), static_cast<std::size_t>(st.st_size));
}

}  // namespace fips
