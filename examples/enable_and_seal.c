/* SPDX-License-Identifier: Apache-2.0 */
/* Switches the FIPS-CC mode on, seals the configuration tree and checks it
 * against the seal, as an appliance daemon does at start.
 *
 * Built against an installed libfips with pkg-config alone:
 *   cc enable_and_seal.c $(pkg-config --cflags --libs libfips libfips-sim) -o enable_and_seal
 *   fipsctl --root unit init && ./enable_and_seal unit
 * On the appliance the platform is already there: drop libfips-sim and the
 * sim_ calls, and link the appliance's own libraries instead. */
#include <fips/fips.h>
#include <fips/fips_sim.h>
#include <stdio.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s UNIT-DIRECTORY\n", argv[0]);
    return 2;
  }
  /* First of all: every fixed path of the library resolves under the unit. */
  if (sim_set_unit(argv[1]) != 0) {
    fprintf(stderr, "%s\n", sim_last_error());
    return 1;
  }

  fips_cc_settings settings = {.status = 1, .reseed_interval = 60, .ssl_client_restrict = 1};
  /* No seed of our own (length 0): the library makes a random 64-byte seed key.
     0 as dynamic_token: the entropy token is required. */
  if (fips_enable(NULL, 0, 0, &settings) != 0) {
    fprintf(stderr, "fips_enable failed: no admin account, or /data/etc not writable\n");
    return 1;
  }
  puts("FIPS-CC mode switched on: seed key and bootstrap script written");

  /* The mode takes effect when the unit restarts; until then the check passes trivially. */
  if (sim_restart() != 0) {
    fprintf(stderr, "%s\n", sim_last_error());
    return 1;
  }

  if (fips_hash_vpn_cfg(0) != 0) {
    fprintf(stderr, "cannot seal the configuration (is the key phrase there?)\n");
    return 1;
  }
  int verdict = fips_check_vpn_cfg(0);
  printf("configuration check: %s\n", verdict == 1   ? "matches its seal"
                                      : verdict == 0 ? "differs from its seal"
                                                     : "no digest or no seal");
  /* On a mismatch a daemon would now call fips_goto_error_mode(FIPS_ERROR_REASON_CONFIGURE_FILE, ...). */
  return verdict == 1 ? 0 : 1;
}
