// SPDX-License-Identifier: Apache-2.0
// The SP 800-90B program's sample-file reader over files of arbitrary bytes, whole
// or one block of them, against a model: the samples are the file's bytes (or the
// block's), the SHA-256 is OpenSSL's one-shot digest of the whole file, and a block
// the file cannot fill is refused. Then the samples' forms: the inferred width,
// the masked values, the bit string and the count of distinct values. Only the
// reader and these run, never an estimator, so each input costs a file's write
// and read. A difference traps.
#include <openssl/evp.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sample_input.h"
#include "sp800_90b/limits.h"
#include "sp800_90b/samples.h"

namespace {

namespace b = fipsctl::sp800_90b;
using sp800_90b_tool::Block;

// The reader's piece: padding puts the input across its end.
constexpr std::size_t kPiece = 1 << 16;
constexpr std::size_t kHeader = 4;

std::string &path() {
  static std::string file;
  return file;
}

std::string sha256_hex(const std::vector<std::uint8_t> &bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &size, EVP_sha256(), nullptr) != 1) std::abort();
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", md[i]);
    text += two;
  }
  return text;
}

// The samples' forms at one width, on the input's own bytes (the reader's part is checked apart).
void check_forms(const b::Symbols &raw, int width) {
  const int bits = b::inferred_bits(raw);
  std::uint8_t largest = 0;
  for (std::uint8_t v : raw) largest = std::max(largest, v);
  // The fewest bits that hold the largest value, at least one.
  if (bits < 1 || bits > 8 || (largest >> bits) != 0 || (bits > 1 && (largest >> (bits - 1)) == 0))
    __builtin_trap();
  const b::Samples samples = b::make_samples(raw, width);
  if (samples.bits != width || samples.symbols.size() != raw.size()) __builtin_trap();
  std::array<bool, 256> seen{};
  int distinct = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (samples.symbols[i] != (raw[i] & ((1 << width) - 1))) __builtin_trap();
    distinct += seen[samples.symbols[i]] ? 0 : 1;
    seen[samples.symbols[i]] = true;
  }
  if (sp800_90b_tool::distinct_values(raw, width) != distinct) __builtin_trap();
  // The bit string read back, most significant bit first, gives the samples again.
  const b::Samples bits_of = b::bit_string(samples);
  const auto w = static_cast<std::size_t>(width);
  if (bits_of.bits != 1 || bits_of.symbols.size() != raw.size() * w) __builtin_trap();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    int v = 0;
    for (std::size_t k = 0; k < w; ++k) v = (v << 1) | bits_of.symbols[i * w + k];
    if (v != samples.symbols[i]) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char pattern[] = "/tmp/fips-fuzz-samples-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  path() = std::string(pattern) + "/samples.bin";
  std::atexit([] { std::filesystem::remove_all(std::filesystem::path(path()).parent_path()); });
  return 0;
}

// Header bytes: the form (low two bits: whole file, a block, a block too large to
// assess; bit 2: padding before the samples), the block's index and size, the
// padding's shortfall from a whole piece (the block's size also picks the width the
// forms are checked at). Then the file's own bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < kHeader) return 0;
  const int form = data[0] & 3;
  std::optional<Block> block;
  if (form == 1) block = Block{data[1] % 16U, 1U + data[2]};
  if (form == 2) block = Block{data[1] % 2U, b::kMaxSamples + 1};
  std::vector<std::uint8_t> file((data[0] & 4) != 0 ? kPiece - data[3] : 0, 0x5a);
  file.insert(file.end(), data + kHeader, data + size);
  {
    // A new file each time: ext4 forces a file truncated and rewritten to storage at its close.
    std::remove(path().c_str());
    FILE *out = std::fopen(path().c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size()) std::abort();
    std::fclose(out);
  }

  sp800_90b_tool::SampleFile read;
  const bool ok = sp800_90b_tool::read_samples(path(), block, read);
  std::vector<std::uint8_t> expected = file;
  bool fits = true;
  if (block) {
    const std::size_t first = block->index * block->samples;
    fits = block->samples <= b::kMaxSamples && first + block->samples <= file.size();
    if (fits)
      expected.assign(file.begin() + static_cast<std::ptrdiff_t>(first),
                      file.begin() + static_cast<std::ptrdiff_t>(first + block->samples));
  }
  if (ok != fits || (ok && (read.raw != expected || read.sha256 != sha256_hex(file)))) __builtin_trap();
  check_forms(b::Symbols(data + kHeader, data + size), 1 + data[2] % 8);
  return 0;
}
