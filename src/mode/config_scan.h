/* SPDX-License-Identifier: Apache-2.0 */
// A configuration file read once, front to back, in pieces, for a forward
// text search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mode/find_needle.h"
#include "util/handles.h"

namespace fips {

// The bytes read at a time, and room before them for the end of the previous
// piece that a match may begin in. With the frames of the search they stay
// within 20 KiB of the caller's stack, so a caller on a small thread stack is
// safe; reads are whole pages, at page offsets of the file.
inline constexpr std::size_t kScanPiece = std::size_t{16} * 1024;
inline constexpr std::size_t kScanCarry = 64;

// Reading rather than mapping: a mapped file that shrinks under the search
// would kill the caller with SIGBUS. Whatever happens to the file meanwhile,
// the searches answer for the bytes that could be read, never past the size it
// had when it was opened.
class ConfigScan {
 public:
  // Opens `path` once, without blocking, and only once it is seen to be a
  // regular file. Tests false unless it is a regular file with content.
  explicit ConfigScan(const char *path) noexcept;
  ConfigScan(const ConfigScan &) = delete;
  ConfigScan &operator=(const ConfigScan &) = delete;

  explicit operator bool() const noexcept { return static_cast<bool>(fd_); }

  // find_first over the file from the offset `start` to its end, reading on
  // as far as needed. Searches only go forward: `start` may not lie before
  // the last match found. None for needles longer than kScanCarry + 1 bytes.
  NeedleHit find_first(std::int64_t start, const Needle *needles, std::size_t count) noexcept;
  // Whether `text` (at most kScanCarry + 1 bytes) stands in the file at
  // `at`, whole; `at` as for find_first.
  bool holds(std::int64_t at, const char *text) noexcept;

  // Whether the answers stand for the file's content: false once a read
  // failed, or when nothing could be read (the file shrank to empty).
  bool answered() const noexcept { return !failed_ && origin_ + static_cast<std::int64_t>(end_) > 0; }

 private:
  // Keeps the held bytes from the offset `keep` on, at most kScanCarry of
  // them, and reads the next piece after them; false when the read fails.
  bool read_more(std::int64_t keep) noexcept;

  UniqueFd fd_;
  std::int64_t left_ = 0;  // bytes of the opened size not read yet
  // The file offset of buffer_[0]: the bytes held are buffer_[begin_, end_).
  std::int64_t origin_ = -static_cast<std::int64_t>(kScanCarry);
  std::size_t begin_ = kScanCarry;
  std::size_t end_ = kScanCarry;
  bool at_end_ = true;
  bool failed_ = false;
  alignas(64) unsigned char buffer_[kScanCarry + kScanPiece];
};

}  // namespace fips
