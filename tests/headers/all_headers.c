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

int all_headers_check(void);
int all_headers_check(void) {
  fips_cc_settings settings = {1, 3600, 0};
  int size = 0;
  (void)fips_get_seedkey(&size);
  return fips_prepare_zolconf(0, &settings) + sim_restart();
}
