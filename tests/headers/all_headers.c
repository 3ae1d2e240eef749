/* SPDX-License-Identifier: Apache-2.0 */
/* Every public header, as a caller of any C or C++ standard includes them; the
 * version macros must name the release being built. */
#include "fips/fips.h"
#include "fips/platform.h"
#include "fips_sim.h" /* installed as fips/fips_sim.h */

#if LIBFIPS_VERSION_MAJOR != EXPECTED_MAJOR || LIBFIPS_VERSION_MINOR != EXPECTED_MINOR || \
    LIBFIPS_VERSION_PATCH != EXPECTED_PATCH
#error "fips/version.h does not name the project's version"
#endif
#if LIBFIPS_VERSION != EXPECTED_MAJOR * 10000 + EXPECTED_MINOR * 100 + EXPECTED_PATCH
#error "LIBFIPS_VERSION does not combine its parts"
#endif

/* The numbers behind the names are the appliance's own: its kernel, its
 * programs and their stored settings use them, whatever the header says. */
#if FIPS_ENTROPY_TOKEN_OPTIONAL != 1 || FIPS_ENTROPY_TOKEN_NOT_USED != 2 || \
    FIPS_ENTROPY_TOKEN_REQUIRED != 4 || FIPS_ENTROPY_TOKEN_NOT_STORED != -1
#error "the entropy-token modes are not the appliance's numbers"
#endif
#if FIPS_ERROR_REASON_DIAGNOSE != -2 || FIPS_ERROR_REASON_SELF_TEST != -3 || \
    FIPS_ERROR_REASON_CONFIGURE_FILE != -4
#error "the error-mode reasons are not the appliance's numbers"
#endif
#if FIPS_RANDOM_FEED != 0x40045200UL || FIPS_RANDOM_GENERATOR_TEST != 0x40045204UL || \
    FIPS_RANDOM_GENERATOR_TEST_FLAGGED != 0x40045205UL || FIPS_RANDOM_GENERATOR_TESTS_OFF != 0x40045206UL
#error "the random-device commands are not the appliance kernel's numbers"
#endif
/* The kernel reads exactly 36 bytes for a feed. */
typedef char fips_feed_record_is_36_bytes[sizeof(struct fips_feed_record) == 36 ? 1 : -1];

int all_headers_check(void);
int all_headers_check(void) {
  fips_cc_settings settings = {1, 3600, 0};
  int size = 0;
  (void)fips_get_seedkey(&size);
  return fips_prepare_zolconf(0, &settings) + sim_restart();
}
