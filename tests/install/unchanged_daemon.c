/* SPDX-License-Identifier: Apache-2.0 */
/* A program of the appliance that knows nothing of the simulator: it calls no
 * sim_* function, so it runs on a simulated unit only when libfips-sim stays
 * linked and takes its unit from LIBFIPS_SIM_UNIT. */
#include <fips/fips.h>
#include <stdio.h>

int main(void) {
  unsigned char field[16] = "daemon secret";
  char text[64];
  if (fips_encode(field, sizeof field, text, sizeof text, 1) < 0) {
    fputs("fips_encode failed\n", stderr);
    return 1;
  }
  puts("encoded");
  return 0;
}
