/* Power-up self-tests: firmware and upgrade-image checks, the RSA key-pair
   test and the Diffie-Hellman public value check. The OpenSSL types are named
   by their structs, so this header does not need OpenSSL's. */
#ifndef FIPS_SELFTEST_H
#define FIPS_SELFTEST_H

#include "fips/api.h"

FIPS_BEGIN_DECLS

struct rsa_st;
struct dh_st;
struct bignum_st;

/* Verdict on an upgrade image: 0 accepted, or -814, -815, -816, -823, -28,
   -26, -900. */
FIPS_API int check_image_trailer(const char *image) FIPS_NOEXCEPT;
/* The installed root file system and kernel against their signatures: 1 pass, 0 fail. */
FIPS_API int fips_check_firmware(int option) FIPS_NOEXCEPT;
/* Sign-verify and wrap-unwrap with the pair while FIPS mode is on: 1 pass, 0 fail. */
FIPS_API int fips_rsa_consistency_test(struct rsa_st *rsa) FIPS_NOEXCEPT;
/* 1 when y lies in the prime-order subgroup of the safe-prime group of dh, else 0. */
FIPS_API int fips_check_dh_public_key(const struct dh_st *dh, const struct bignum_st *y) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
