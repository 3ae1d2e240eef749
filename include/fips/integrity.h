/* Keyed digests, secret encoding and file integrity. */
#ifndef FIPS_INTEGRITY_H
#define FIPS_INTEGRITY_H

#include "fips/api.h"

FIPS_BEGIN_DECLS

FIPS_API unsigned char *fips_get_key(unsigned char *dst, int len) FIPS_NOEXCEPT;
FIPS_API int fips_hmac_sha256_hash(const unsigned char *data, int len,
                                   unsigned char *out) FIPS_NOEXCEPT;

FIPS_API int fips_copyfile(const char *source, const char *destination) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
