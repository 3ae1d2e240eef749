/* Keyed digests, secret encoding and file integrity. */
#ifndef FIPS_INTEGRITY_H
#define FIPS_INTEGRITY_H

#include <stdint.h>

#include "fips/api.h"

FIPS_BEGIN_DECLS

FIPS_API unsigned char *fips_get_key(unsigned char *dst, int len) FIPS_NOEXCEPT;
FIPS_API int fips_hmac_sha256_hash(const unsigned char *data, int len, unsigned char *out) FIPS_NOEXCEPT;

FIPS_API int fips_copyfile(const char *source, const char *destination) FIPS_NOEXCEPT;

/* A zero-filled secret field of in_len bytes (a multiple of 16, at most 496) as
   base64 text in out: the text's length, or -1. */
FIPS_API int fips_encode(const unsigned char *in, int in_len, char *out, int out_size,
                         uint32_t iv_word) FIPS_NOEXCEPT;
/* The secret of such a text, encoded with the field length len, into out (room
   for len + 1 bytes): 0, or -1. */
FIPS_API int fips_decode(const char *text, char *out, int len) FIPS_NOEXCEPT;

/* The keyed digest of /data/config: seal it, and check it against the seal
   (1 matches or FIPS-CC mode off, 0 differs or force_fail, -1 no digest or seal). */
FIPS_API int fips_hash_vpn_cfg(int unused) FIPS_NOEXCEPT;
FIPS_API int fips_check_vpn_cfg(int force_fail) FIPS_NOEXCEPT;

/* MD5 of a file as 32 lower-case hex digits and a NUL into out (33 bytes). */
FIPS_API int get_file_md5(const char *path, char *out) FIPS_NOEXCEPT;
/* 2 * len hex digits and a NUL; -1 when out_size is below 2 * len + 1. */
FIPS_API int hex_to_str(const unsigned char *data, int len, char *out, int out_size) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
