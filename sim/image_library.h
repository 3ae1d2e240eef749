/* SPDX-License-Identifier: Apache-2.0 */
// The simulated unit's image library: a small signature scheme of our own
// (sim/IMAGE_FORMAT.md). The verifying side answers as the appliance's image
// library does; the signing side is for the simulator and fipsctl only.
#pragma once

#include <openssl/rsa.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/openssl_ptr.h"

namespace sim::image {

inline constexpr char kTrailerMagic[8] = {'S', 'I', 'M', 'C', 'C', 'T', 'R', 'L'};
inline constexpr std::size_t kFooterSize = 16;  // version, payload length, magic
inline constexpr std::size_t kMaxPayloadSize = 1024;
inline constexpr std::uint32_t kDigestFormat = 1;  // older: SHA-256 of the body, unsigned
inline constexpr std::uint32_t kSignedFormat = 2;  // RSA-SHA256 signature by the firmware key

// cc_check_file: 0 verified, 1 the signature does not verify, -1 a file cannot be read
// (then `unreadable`, when given, is set to that file's path, and errno says why).
// With `changed_view`, the file is judged as if one byte of it were changed (the
// middle one; an empty file reads as one byte): a failure made on purpose that
// never touches the file.
int check_file(const char *path, const char *signature_path, RSA *key, bool changed_view = false,
               const char **unreadable = nullptr) noexcept;
// strip_cc_trailer: 0 split off (length = the signed body's size), 1 no trailer, -1 failure.
int strip_trailer(const char *image, const char *trailer_path, int *length) noexcept;
// cc_check_cc_upgrade: 2 signed by `firmware_key`, 1 an intact trailer of the older format,
// 3 a trailer format not accepted, -1 the body does not match its trailer, -2 unreadable.
int check_upgrade(const char *image, const char *trailer_path, int length, RSA *firmware_key) noexcept;

// Whether the file ends in a trailer's footer (of any format); false when it cannot be read.
bool has_trailer(const char *path) noexcept;

// The firmware key built into this build, decoded; null when it cannot be.
fips::UniquePtr<RSA> firmware_key() noexcept;

// Writes the signature file of `path` (the raw signature, nothing else).
bool sign_file(const std::string &path, const std::string &signature_path, RSA *key, std::string &error);
// Appends a trailer of `version` to an upgrade image that has none yet.
// Version 1 carries the digest; any other version a signature by `key`.
bool append_trailer(const std::string &image, std::uint32_t version, RSA *key, std::string &error);
// Reads a private key in PEM form.
fips::UniquePtr<RSA> load_private_key(const std::string &pem, std::string &error);

}  // namespace sim::image
