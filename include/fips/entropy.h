/* Entropy token, seeding of the random generators, and their self-tests. */
#ifndef FIPS_ENTROPY_H
#define FIPS_ENTROPY_H

#include "fips/api.h"

FIPS_BEGIN_DECLS

FIPS_API int fips_read_entropy(unsigned char *out, int count) FIPS_NOEXCEPT;
FIPS_API int fips_entropy_repetition_count_test(const unsigned char *data, int count) FIPS_NOEXCEPT;

FIPS_API void init_seeds_prng(unsigned char *out) FIPS_NOEXCEPT;
FIPS_API void reseed_prng(unsigned char *out) FIPS_NOEXCEPT;
FIPS_API void test_prng(unsigned char *out) FIPS_NOEXCEPT;

FIPS_API int fips_rng_test(int flag) FIPS_NOEXCEPT;
FIPS_API void fips_disable_rbg_tests(void) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
