// SPDX-License-Identifier: Apache-2.0
#include "sample_input.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "sp800_90b/limits.h"
#include "tool_output.h"
#include "util/io.h"

namespace sp800_90b_tool {
namespace {

namespace b = fipsctl::sp800_90b;

// Reads a sample file in one pass, hashing every byte but keeping only the samples to assess.
// read_samples takes the file in pieces, cuts each one to the wanted block, and reports a file
// that is too long or too short only after the last piece, so the message can give the full count.
// One byte is one sample, so file offsets and sample indexes are the same numbers. The SampleFile
// is complete only when read_samples returns true.
constexpr std::size_t kReadBlock = 1 << 16;

struct DigestFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

std::string hex(const unsigned char *data, unsigned size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

std::string too_many(std::size_t samples) {
  return "the assessment takes at most " + std::to_string(b::kMaxSamples) + " samples, not " +
         std::to_string(samples) + " (give -l index,samples to assess one block)";
}

}  // namespace

bool read_samples(const std::string &path, const std::optional<Block> &block, SampleFile &file) {
  // Pieces are appended below, so samples left from an earlier read must go first.
  file.raw.clear();
  if (block && block->samples > b::kMaxSamples) return fail(too_many(block->samples));
  fips::UniqueFd fd =
      fips::open_file(path.c_str(), {.flags = O_RDONLY | O_CLOEXEC, .options = fips::kRegularOnly});
  if (!fd) return fail("could not open '" + path + "': " + std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    return fail("cannot compute the SHA-256 of '" + path + "'");
  // Blocks are counted from 0: index 2 with 1000 samples starts at sample 2000.
  const std::size_t first = block ? block->index * block->samples : 0;
  std::vector<unsigned char> buffer(kReadBlock);
  std::size_t at = 0;  // samples read so far
  std::size_t kept_beyond = 0;
  while (true) {
    const ssize_t n = fips::read_full(fd.get(), buffer.data(), buffer.size());
    if (n < 0) return fail("could not read '" + path + "': " + std::strerror(errno));
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    if (EVP_DigestUpdate(digest.get(), buffer.data(), got) != 1)
      return fail("cannot compute the SHA-256 of '" + path + "'");
    // The part of this piece that falls in the samples assessed.
    const std::size_t from = std::max(at, first);
    // With index 2 and 30000 samples, the block is 60000 to 90000. The first piece, 0 to 65536,
    // gives 5536 samples and the second gives the other 24464. For a piece outside the block `to`
    // is not above `from`, and the test below also keeps the unsigned subtraction from wrapping.
    const std::size_t to = block ? std::min(at + got, first + block->samples) : at + got;
    if (to > from) {
      if (!block && file.raw.size() + (to - from) > b::kMaxSamples) {
        // The excess is dropped but reading goes on, so that `at` ends as the file's true size.
        // Once set, this stays nonzero and the read is refused, even if a shorter last piece would
        // have fitted.
        kept_beyond = file.raw.size() + (to - from);
      } else {
        file.raw.insert(file.raw.end(), buffer.begin() + static_cast<std::ptrdiff_t>(from - at),
                        buffer.begin() + static_cast<std::ptrdiff_t>(to - at));
      }
    }
    at += got;
    // A piece that does not fill the buffer is taken as the end of the file.
    if (static_cast<std::size_t>(n) < buffer.size()) break;
  }
  if (kept_beyond != 0) return fail("cannot assess '" + path + "': " + too_many(at));
  if (block && file.raw.size() < block->samples)
    return fail("'" + path + "' holds " + std::to_string(at) + " samples, too few for block " +
                std::to_string(block->index) + " of " + std::to_string(block->samples));
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned md_size = 0;
  if (EVP_DigestFinal_ex(digest.get(), md.data(), &md_size) != 1)
    return fail("cannot compute the SHA-256 of '" + path + "'");
  file.sha256 = hex(md.data(), md_size);
  return true;
}

int distinct_values(const b::Symbols &raw, int bits) {
  std::array<bool, 256> seen{};
  int count = 0;
  // For 3 bits the mask is 7, so 9 and 1 count as one value. Widths up to 8 keep the index within
  // `seen`.
  const unsigned mask = (1U << bits) - 1;
  for (const std::uint8_t v : raw) {
    bool &s = seen[v & mask];
    if (!s) ++count;
    s = true;
  }
  return count;
}

}  // namespace sp800_90b_tool
