#include "mode/mapped_config.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

bool MappedConfig::holds(std::int64_t at, const char *text) const noexcept {
  const Needle needle(text);
  const auto last = at + static_cast<std::int64_t>(needle.size()) - 1;
  return at >= 0 && last < size() && fips::find_first(map_->data(), at, last, &needle, 1).at == at;
}

NeedleHit MappedConfig::find_first(std::int64_t start, const Needle *needles,
                                   std::size_t count) const noexcept {
  const std::int64_t last = size() - 1;
  if (needles == nullptr || start < 0) return {};
  constexpr std::int64_t kWindow = 4 << 20;
  const std::int64_t page = ::sysconf(_SC_PAGESIZE);
  // A match that begins in a window may end in the next one.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < count; ++i) longest = std::max(longest, needles[i].size());
  const auto overlap = static_cast<std::int64_t>(longest) - 1;
  unsigned char *base = const_cast<unsigned char *>(map_->data());
  for (std::int64_t from = start; from <= last; from += kWindow) {
    const std::int64_t to = std::min(last, from + kWindow - 1 + overlap);
    if (NeedleHit hit = fips::find_first(base, from, to, needles, count)) return hit;
    // Drops only pages of this read-only private mapping, never past its end:
    // the file is untouched, and so is whatever is mapped beside it.
    const std::int64_t mapped_end = (size() + page - 1) / page * page;
    const std::int64_t first_page = from / page * page;
    const std::int64_t end_page = std::min(mapped_end, (from + kWindow) / page * page);
    if (end_page > first_page)
      ::madvise(base + first_page, static_cast<std::size_t>(end_page - first_page), MADV_DONTNEED);
  }
  return {};
}

}  // namespace fips
