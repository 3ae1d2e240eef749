/* Keyed digests, secret encoding and file integrity. */
#ifndef FIPS_INTEGRITY_H
#define FIPS_INTEGRITY_H

#include <stdint.h>

#include "fips/api.h"

FIPS_BEGIN_DECLS

FIPS_API unsigned char *fips_get_key(unsigned char *dst, int len) FIPS_NOEXCEPT;
FIPS_API int fips_hmac_sha256_hash(const unsigned char *data, int len,
                                   unsigned char *out) FIPS_NOEXCEPT;

FIPS_API int fips_copyfile(const char *source, const char *destination) FIPS_NOEXCEPT;

/* A zero-filled secret field of in_len bytes (a multiple of 16, at most 496) as
   base64 text in out: the text's length, or -1. */
FIPS_API int fips_encode(const unsigned char *in, int in_len, char *out, int out_size,
                         uint32_t iv_word) FIPS_NOEXCEPT;
/* The secret of such a text, encoded with the field length len, into out (room
   for len + 1 bytes): 0, or -1. */
FIPS_API int fips_decode(const char *text, char *out, int len) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
