// SPDX-License-Identifier: Apache-2.0
#include "mode/config_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "util/io.h"

namespace fips {

ConfigScan::ConfigScan(const char *path) noexcept {
  // Looked at before it is opened: a FIFO's writer or a device must never
  // notice the look-ahead.
  UniqueFd fd = open_file(path, {.flags = O_RDONLY, .options = kRegularOnly | kCheckBeforeOpen});
  struct stat st {};
  // An empty file has nothing to search: it answers as one that cannot be read.
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_size <= 0) return;
  fd_ = std::move(fd);
  left_ = st.st_size;
  at_end_ = false;
}

bool ConfigScan::read_more(std::int64_t keep) noexcept {
  const std::int64_t held_end = origin_ + static_cast<std::int64_t>(end_);
  const auto carry = static_cast<std::size_t>(std::clamp<std::int64_t>(
      held_end - keep, 0, std::min<std::int64_t>(static_cast<std::int64_t>(end_ - begin_), kScanCarry)));
  std::memmove(buffer_ + kScanCarry - carry, buffer_ + end_ - carry, carry);
  origin_ = held_end - static_cast<std::int64_t>(kScanCarry);
  begin_ = kScanCarry - carry;
  end_ = kScanCarry;
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(left_, kScanPiece));
  const ssize_t n = read_some(fd_.get(), buffer_ + kScanCarry, wanted);
  if (n < 0) {
    failed_ = at_end_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(n);
  left_ -= n;
  // Nothing more comes once the opened size is read, or when the file ended
  // before it: it shrank.
  at_end_ = n == 0 || left_ <= 0;
  return true;
}

NeedleHit ConfigScan::find_first(std::int64_t start, const Needle *needles, std::size_t count) noexcept {
  if (needles == nullptr || !fd_) return {};
  std::int64_t longest = 1;
  for (std::size_t i = 0; i < count; ++i)
    longest = std::max(longest, static_cast<std::int64_t>(needles[i].size()));
  if (longest - 1 > static_cast<std::int64_t>(kScanCarry) ||
      start < origin_ + static_cast<std::int64_t>(begin_))
    return {};
  for (;;) {
    const auto end = static_cast<std::int64_t>(end_);
    // Past the bytes searched already, which are no longer held.
    const std::int64_t from = std::max(start - origin_, static_cast<std::int64_t>(begin_));
    if (from < end) {
      const NeedleHit hit = fips::find_first(buffer_, from, end - 1, needles, count);
      // A match is the first only where no needle beginning before it could
      // run on into the next piece.
      if (hit && (at_end_ || hit.at + longest <= end)) return {hit.needle, origin_ + hit.at};
    }
    if (at_end_) return {};
    // A match may still begin in the last bytes, short of the longest needle.
    if (!read_more(std::max(start, origin_ + end - (longest - 1)))) return {};
  }
}

bool ConfigScan::holds(std::int64_t at, const char *text) noexcept {
  const auto size = static_cast<std::int64_t>(text != nullptr ? std::strlen(text) : 0);
  if (size == 0 || size - 1 > static_cast<std::int64_t>(kScanCarry) || !fd_ ||
      at < origin_ + static_cast<std::int64_t>(begin_))
    return false;
  while (!at_end_ && at + size > origin_ + static_cast<std::int64_t>(end_)) {
    if (!read_more(at)) return false;
  }
  return at + size <= origin_ + static_cast<std::int64_t>(end_) &&
         std::memcmp(buffer_ + (at - origin_), text, static_cast<std::size_t>(size)) == 0;
}

}  // namespace fips
