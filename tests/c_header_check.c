/* SPDX-License-Identifier: Apache-2.0 */
/* The public header compiles as C: callers of the appliance are C programs. */
#include "fips/fips.h"

int c_header_check(void);
int c_header_check(void) {
  fips_cc_settings settings = {1, 3600, 0};
  int size = 0;
  (void)fips_get_seedkey(&size);
  return fips_prepare_zolconf(0, &settings) + fips_entropy_token_set((int8_t)FIPS_ENTROPY_TOKEN_REQUIRED);
}
