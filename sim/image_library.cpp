// SPDX-License-Identifier: Apache-2.0
// The simulated image library's scheme: RSA-SHA256 (PKCS#1 v1.5) signatures
// in .chk files and in a trailer at the end of an upgrade image.
#include "sim/image_library.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "firmware_key_der.h"
#include "util/handles.h"
#include "util/io.h"

namespace sim::image {
namespace {

constexpr std::size_t kDigestSize = 32;
constexpr std::size_t kMaxTrailerSize = kMaxPayloadSize + kFooterSize;

using Digest = unsigned char[kDigestSize];

// A regular file opened for reading, with its size; a FIFO in its place is
// refused rather than waited on.
fips::UniqueFd open_sized(const char *path, off_t &size) noexcept {
  fips::UniqueFd fd = fips::open_file(path, {.flags = O_RDONLY, .options = fips::kRegularOnly});
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return fips::UniqueFd();
  size = st.st_size;
  return fd;
}

// No byte changed: the file as it is.
constexpr off_t kAsItIs = -1;
constexpr unsigned char kChangedBit = 0x01;

// SHA-256 of the first `size` bytes of the open file, read from its start, with
// the byte at `changed` (when it is one of them) read with a bit flipped.
bool digest_prefix(int fd, off_t size, Digest digest, off_t changed = kAsItIs) noexcept {
  fips::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  unsigned char block[8192];
  for (off_t at = 0; at < size;) {
    std::size_t want =
        size - at < static_cast<off_t>(sizeof block) ? static_cast<std::size_t>(size - at) : sizeof block;
    if (!fips::read_exact(fd, block, want)) return false;
    if (changed >= at && changed - at < static_cast<off_t>(want)) block[changed - at] ^= kChangedBit;
    if (EVP_DigestUpdate(ctx.get(), block, want) != 1) return false;
    at += static_cast<off_t>(want);
  }
  unsigned int length = 0;
  return EVP_DigestFinal_ex(ctx.get(), digest, &length) == 1 && length == kDigestSize;
}

// The file's digest, or the digest of its changed view: the middle byte
// flipped, or for an empty file the one byte that differs from nothing.
bool digest_file(const char *path, Digest digest, bool changed_view = false) noexcept {
  off_t size = 0;
  fips::UniqueFd fd = open_sized(path, size);
  if (!fd) return false;
  if (changed_view && size == 0) {
    unsigned int length = 0;
    return EVP_Digest(&kChangedBit, 1, digest, &length, EVP_sha256(), nullptr) == 1 && length == kDigestSize;
  }
  return digest_prefix(fd.get(), size, digest, changed_view ? size / 2 : kAsItIs);
}

std::uint32_t get_u32(const unsigned char *p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void put_u32(unsigned char *p, std::uint32_t value) noexcept {
  for (int i = 3; i >= 0; --i, value >>= 8) p[i] = static_cast<unsigned char>(value & 0xff);
}

// A trailer as it lies at the end of an image or in the scratch file.
struct Trailer {
  std::uint32_t version = 0;
  std::size_t payload_size = 0;
  unsigned char bytes[kMaxTrailerSize];  // payload, then the footer
  std::size_t size() const noexcept { return payload_size + kFooterSize; }
};

bool has_magic(const unsigned char *footer) noexcept {
  return std::memcmp(footer + 8, kTrailerMagic, sizeof kTrailerMagic) == 0;
}

// Reads the footer at `end` and the payload before it; false when the sizes do not add up.
bool read_trailer(int fd, off_t end, Trailer &trailer) noexcept {
  unsigned char footer[kFooterSize];
  if (end < static_cast<off_t>(kFooterSize) ||
      ::pread(fd, footer, sizeof footer, end - static_cast<off_t>(kFooterSize)) !=
          static_cast<ssize_t>(sizeof footer))
    return false;
  trailer.version = get_u32(footer);
  trailer.payload_size = get_u32(footer + 4);
  if (!has_magic(footer) || trailer.payload_size > kMaxPayloadSize ||
      static_cast<off_t>(trailer.size()) > end)
    return false;
  const off_t start = end - static_cast<off_t>(trailer.size());
  return ::pread(fd, trailer.bytes, trailer.size(), start) == static_cast<ssize_t>(trailer.size());
}

// The footer says whether there is a trailer at all, before anything else is trusted.
bool ends_with_magic(int fd, off_t size) noexcept {
  unsigned char footer[kFooterSize];
  return size >= static_cast<off_t>(kFooterSize) &&
         ::pread(fd, footer, sizeof footer, size - static_cast<off_t>(kFooterSize)) ==
             static_cast<ssize_t>(sizeof footer) &&
         has_magic(footer);
}

// Replaces whatever stands at `path` with a new file of ours. A link placed there is
// removed, never followed; one placed after the removal makes the creation fail.
fips::UniqueFd create_scratch(const char *path) noexcept {
  if (::unlink(path) != 0 && errno != ENOENT) return fips::UniqueFd();
  return fips::open_file(
      path,
      {.flags = O_WRONLY | O_CREAT | O_EXCL, .mode = 0600, .options = fips::kRegularOnly | fips::kNoLinks});
}

bool verify_signature(const Digest digest, const unsigned char *signature, std::size_t size,
                      RSA *key) noexcept {
  if (key == nullptr || size != static_cast<std::size_t>(RSA_size(key))) return false;
  return RSA_verify(NID_sha256, digest, kDigestSize, signature, static_cast<unsigned int>(size), key) == 1;
}

}  // namespace

int check_file(const char *path, const char *signature_path, RSA *key, bool changed_view,
               const char **unreadable) noexcept {
  const char *ignored = nullptr;
  const char *&failed = unreadable != nullptr ? *unreadable : ignored;
  unsigned char signature[kMaxPayloadSize];
  off_t size = 0;
  errno = 0;
  fips::UniqueFd sig = open_sized(signature_path, size);
  if (!sig) return (failed = signature_path, -1);
  Digest digest;
  if (!digest_file(path, digest, changed_view)) return (failed = path, -1);
  // A signature file longer than any signature is readable, just not a signature.
  if (size > static_cast<off_t>(sizeof signature)) return 1;
  if (!fips::read_exact(sig.get(), signature, static_cast<std::size_t>(size)))
    return (failed = signature_path, -1);
  return verify_signature(digest, signature, static_cast<std::size_t>(size), key) ? 0 : 1;
}

int strip_trailer(const char *image, const char *trailer_path, int *length) noexcept {
  if (trailer_path == nullptr || length == nullptr) return -1;
  off_t size = 0;
  fips::UniqueFd in = open_sized(image, size);
  if (!in) return -1;
  if (!ends_with_magic(in.get(), size)) return 1;

  Trailer trailer;
  if (!read_trailer(in.get(), size, trailer)) return -1;
  const off_t body = size - static_cast<off_t>(trailer.size());
  if (body > INT_MAX) return -1;

  fips::UniqueFd out = create_scratch(trailer_path);
  if (!out) return -1;
  if (!fips::write_all(out.get(), trailer.bytes, trailer.size()) || out.close() != 0) {
    ::unlink(trailer_path);
    return -1;
  }
  *length = static_cast<int>(body);
  return 0;
}

int check_upgrade(const char *image, const char *trailer_path, int length, RSA *firmware_key) noexcept {
  off_t trailer_size = 0;
  fips::UniqueFd scratch = open_sized(trailer_path, trailer_size);
  Trailer trailer;
  if (!scratch || length < 0 || !read_trailer(scratch.get(), trailer_size, trailer) ||
      trailer_size != static_cast<off_t>(trailer.size()))
    return -2;

  // The image must still be the body the split reported with this very trailer behind it.
  off_t image_size = 0;
  fips::UniqueFd in = open_sized(image, image_size);
  Trailer behind;
  if (!in || image_size != length + trailer_size || !read_trailer(in.get(), image_size, behind) ||
      behind.size() != trailer.size() || std::memcmp(behind.bytes, trailer.bytes, trailer.size()) != 0)
    return -2;

  Digest digest;
  if (!digest_prefix(in.get(), length, digest)) return -2;
  switch (trailer.version) {
    case kSignedFormat:
      if (firmware_key == nullptr) return -2;
      return verify_signature(digest, trailer.bytes, trailer.payload_size, firmware_key) ? 2 : -1;
    case kDigestFormat:
      return trailer.payload_size == kDigestSize && CRYPTO_memcmp(trailer.bytes, digest, kDigestSize) == 0
                 ? 1
                 : -1;
    default:
      return 3;
  }
}

bool has_trailer(const char *path) noexcept {
  off_t size = 0;
  fips::UniqueFd fd = open_sized(path, size);
  return fd && ends_with_magic(fd.get(), size);
}

fips::UniquePtr<RSA> firmware_key() noexcept {
  const unsigned char *cursor = fips_build::kFirmwareKeyDer;
  return fips::UniquePtr<RSA>(
      d2i_RSAPublicKey(nullptr, &cursor, static_cast<long>(fips_build::kFirmwareKeyDerSize)));
}

namespace {

bool sign_digest(const Digest digest, RSA *key, unsigned char *signature, std::size_t &size,
                 std::string &error) {
  if (key == nullptr || static_cast<std::size_t>(RSA_size(key)) > kMaxPayloadSize) {
    error = "no usable signing key";
    return false;
  }
  unsigned int length = 0;
  if (RSA_sign(NID_sha256, digest, kDigestSize, signature, &length, key) != 1) {
    error = "signing failed";
    return false;
  }
  size = length;
  return true;
}

bool write_file(const std::string &path, int flags, const unsigned char *bytes, std::size_t size,
                std::string &error) {
  fips::UniqueFd fd = fips::open_file(
      path.c_str(),
      {.flags = O_WRONLY | flags, .mode = 0644, .options = fips::kRegularOnly | fips::kNoLinks});
  if (!fd && errno == EINVAL) {
    error = "cannot write " + path + ": not a regular file";
    return false;
  }
  // On storage before the command counts it done (init removes its unfinished mark after).
  if (!fd || !fips::write_all(fd.get(), bytes, size) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool sign_file(const std::string &path, const std::string &signature_path, RSA *key, std::string &error) {
  Digest digest;
  if (!digest_file(path.c_str(), digest)) {
    error = "cannot read " + path;
    return false;
  }
  unsigned char signature[kMaxPayloadSize];
  std::size_t size = 0;
  return sign_digest(digest, key, signature, size, error) &&
         write_file(signature_path, O_CREAT | O_TRUNC, signature, size, error);
}

bool append_trailer(const std::string &image, std::uint32_t version, RSA *key, std::string &error) {
  off_t size = 0;
  fips::UniqueFd in = open_sized(image.c_str(), size);
  Digest digest;
  if (!in || !digest_prefix(in.get(), size, digest)) {
    error = "cannot read " + image;
    return false;
  }
  if (ends_with_magic(in.get(), size)) {
    error = image + " already carries a trailer";
    return false;
  }
  in.reset();

  Trailer trailer;
  trailer.version = version;
  if (version == kDigestFormat) {
    std::memcpy(trailer.bytes, digest, kDigestSize);
    trailer.payload_size = kDigestSize;
  } else if (!sign_digest(digest, key, trailer.bytes, trailer.payload_size, error)) {
    return false;
  }
  unsigned char *footer = trailer.bytes + trailer.payload_size;
  put_u32(footer, trailer.version);
  put_u32(footer + 4, static_cast<std::uint32_t>(trailer.payload_size));
  std::memcpy(footer + 8, kTrailerMagic, sizeof kTrailerMagic);
  return write_file(image, O_APPEND, trailer.bytes, trailer.size(), error);
}

fips::UniquePtr<RSA> load_private_key(const std::string &pem, std::string &error) {
  fips::File file =
      fips::adopt_file(fips::open_file(pem.c_str(), {.flags = O_RDONLY, .options = fips::kRegularOnly}), "r");
  if (!file) {
    error = "cannot read the signing key " + pem;
    return nullptr;
  }
  fips::UniquePtr<RSA> key(PEM_read_RSAPrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!key) error = pem + " holds no RSA private key";
  return key;
}

}  // namespace sim::image
