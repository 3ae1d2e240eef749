// SPDX-License-Identifier: Apache-2.0
// The look-ahead over arbitrary file contents, checked against a naive
// byte-by-byte model of the search; and the search routines themselves, for
// one needle and for several at once, over arbitrary bounds. A difference
// from the model traps.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fips/mode.h"
#include "fuzz/fuzz_root.h"
#include "mode/config_scan.h"
#include "mode/find_needle.h"

namespace {

const char *const kFiles[] = {"/data/etc/fuzz.cfg", nullptr};

std::int64_t model_find(const std::uint8_t *hay, std::int64_t start, std::int64_t last, const char *needle) {
  const std::int64_t len = static_cast<std::int64_t>(std::strlen(needle));
  if (start < 0 || len == 0) return -1;
  for (std::int64_t p = start; p <= last - len + 1; ++p) {
    std::int64_t i = 0;
    while (i < len && hay[p + i] == static_cast<std::uint8_t>(needle[i])) ++i;
    if (i == len) return p;
  }
  return -1;
}

std::int64_t model_block(const std::uint8_t *data, std::int64_t size, const char *header) {
  std::int64_t h = model_find(data, 0, size - 1, header);
  if (h < 0) return -1;
  std::int64_t s = h + static_cast<std::int64_t>(std::strlen(header));
  std::int64_t e = model_find(data, s, size - 1, "end");
  return e < 0 ? -1 : model_find(data, s, e - 1, "set status enable");
}

int model_lookahead(const std::uint8_t *data, std::int64_t size, int fips_cc) {
  if (size == 0) return -1;
  int status = model_block(data, size, "config system fips-cc") >= 0 ? 1 : 0;
  return fips_cc == status ? 0 : -1;
}

int model_v53(const std::uint8_t *data, std::int64_t size) {
  if (size == 0) return -1;
  if (model_find(data, 0, size - 1, "config system fips-cc") >= 0) return 0;
  return model_block(data, size, "config system fips") >= 0 ? -1 : 0;
}

// A new file each time: ext4 forces a file truncated and rewritten to storage at its close,
// which made each input cost a write to the disk.
bool write_all(const std::string &path, const std::uint8_t *data, std::size_t size) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Header bytes: needle length, start, last; then the needle, then the haystack.
void fuzz_search(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return;
  std::size_t needle_len = data[0] % 24;
  if (size < 3 + needle_len) return;
  std::string needle(reinterpret_cast<const char *>(data + 3), needle_len);
  needle = needle.c_str();  // the needle ends at its first NUL
  const std::uint8_t *hay = data + 3 + needle_len;
  const std::int64_t hay_size = static_cast<std::int64_t>(size - 3 - needle_len);
  // start may lie before, inside or past the haystack; last stays within it.
  const std::int64_t start = static_cast<std::int64_t>(data[1]) % (hay_size + 3) - 1;
  const std::int64_t last = hay_size == 0 ? -1 : hay_size - 1 - static_cast<std::int64_t>(data[2]) % hay_size;
  if (fips::_find_needle(hay, start, last, needle.c_str()) != model_find(hay, start, last, needle.c_str()))
    __builtin_trap();
}

// Header bytes: needle count and each needle's length, start, last; then the
// needles, then the haystack. The model: the earliest match of any needle,
// the first listed where several begin at the same place.
void fuzz_several(const std::uint8_t *data, std::size_t size) {
  if (size < 7) return;
  const std::size_t count = 1 + data[0] % 4;
  std::size_t used = 7;
  std::string texts[4];
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = data[1 + i] % 40;
    if (size < used + length) return;
    texts[i].assign(reinterpret_cast<const char *>(data + used), length);
    texts[i] = texts[i].c_str();
    used += length;
  }
  const std::uint8_t *hay = data + used;
  const auto hay_size = static_cast<std::int64_t>(size - used);
  const std::int64_t start = static_cast<std::int64_t>(data[5]) % (hay_size + 3) - 1;
  const std::int64_t last = hay_size == 0 ? -1 : hay_size - 1 - static_cast<std::int64_t>(data[6]) % hay_size;
  const fips::Needle needles[] = {fips::Needle(texts[0].c_str()), fips::Needle(texts[1].c_str()),
                                  fips::Needle(texts[2].c_str()), fips::Needle(texts[3].c_str())};
  fips::NeedleHit expected;
  for (std::size_t i = 0; i < count; ++i) {
    if (texts[i].empty()) continue;
    const std::int64_t at = model_find(hay, start, last, texts[i].c_str());
    if (at >= 0 && (!expected || at < expected.at)) expected = {static_cast<int>(i), at};
  }
  // Only the bytes up to `last` in a buffer of their own, so that the sanitizer
  // sees any read beyond them.
  const std::vector<std::uint8_t> bounded(hay, hay + last + 1);
  // Both scans, whichever this processor runs.
  for (std::int64_t width : {std::int64_t{16}, fips::block_width()}) {
    const fips::NeedleHit hit = fips::find_first(bounded.data(), start, last, needles, count, width);
    if (hit.needle != expected.needle || hit.at != expected.at) __builtin_trap();
  }
}

// Both checks on a file holding `file`, against the model's answers for
// `data`.
void check_file(const std::string &path, const std::vector<std::uint8_t> &file, const std::uint8_t *data,
                std::size_t size) {
  if (!write_all(path, file.data(), file.size())) std::abort();
  const std::int64_t length = static_cast<std::int64_t>(size);
  for (int fips_cc : {0, 1}) {
    rec::platform().fips_cc = fips_cc;
    if (fips_status_lookahead(path.c_str()) != model_lookahead(data, length, fips_cc)) __builtin_trap();
  }
  if (fips_status_lookahead_v53(path.c_str()) != model_v53(data, length)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::make_root();
  std::atexit([] { fuzz::remove_root(kFiles); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path = fuzz::root() + kFiles[0];
  std::vector<std::uint8_t> file(data, data + size);
  check_file(path, file, data, size);
  // Again with the input across the end of the first piece the file is read
  // in, split where the first byte says. No needle holds an 'x', so none can
  // begin or end in the padding: the answers are the input's own.
  if (size > 0) {
    file.assign(fips::kScanPiece - data[0] % 64, 'x');
    file.insert(file.end(), data, data + size);
    check_file(path, file, data, size);
  }
  fuzz_search(data, size);
  fuzz_several(data, size);
  return 0;
}
