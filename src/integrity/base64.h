/* SPDX-License-Identifier: Apache-2.0 */
// Base64 text coding of short blobs (RFC 4648 alphabet, "=" padding).
// Internal to the library: neither name is exported.
#pragma once

#include <cstddef>

// Writes the text of `length` bytes and a NUL into `target`; the text's length,
// or -1 when text and NUL do not fit `target_size`.
int miglib_b64_ntop(const unsigned char *source, std::size_t length, char *target,
                    std::size_t target_size) noexcept;
// Decodes NUL-terminated text into at most `target_size` bytes; their number, or
// -1 on malformed text or when the bytes do not fit.
int miglib_b64_pton(const char *text, unsigned char *target, std::size_t target_size) noexcept;
