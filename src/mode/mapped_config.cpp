#include "mode/mapped_config.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "mode/find_needle.h"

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

std::int64_t MappedConfig::find(std::int64_t start, std::int64_t last, const char *needle) const noexcept {
  if (needle == nullptr || start < 0 || last >= size()) return _find_needle(nullptr, start, last, needle);
  constexpr std::int64_t kWindow = 4 << 20;
  const std::int64_t page = ::sysconf(_SC_PAGESIZE);
  // A match that begins in a window may end in the next one.
  const std::int64_t overlap = static_cast<std::int64_t>(std::strlen(needle)) - 1;
  unsigned char *base = const_cast<unsigned char *>(map_->data());
  for (std::int64_t from = start; from <= last; from += kWindow) {
    const std::int64_t to = std::min(last, from + kWindow - 1 + overlap);
    if (std::int64_t hit = _find_needle(base, from, to, needle); hit >= 0) return hit;
    // Drops only pages of this read-only private mapping, never past its end:
    // the file is untouched, and so is whatever is mapped beside it.
    const std::int64_t mapped_end = (size() + page - 1) / page * page;
    const std::int64_t first_page = from / page * page;
    const std::int64_t end_page = std::min(mapped_end, (from + kWindow) / page * page);
    if (end_page > first_page)
      ::madvise(base + first_page, static_cast<std::size_t>(end_page - first_page), MADV_DONTNEED);
  }
  return -1;
}

}  // namespace fips
