/* SPDX-License-Identifier: Apache-2.0 */
/* Encodes a short secret as text and decodes it again, as the appliance keeps
 * a password in its configuration.
 *
 * Built with CMake against an installed libfips (see CMakeLists.txt here):
 *   cmake -S . -B build -DCMAKE_PREFIX_PATH=<prefix> && cmake --build build
 *   build/encode_secret NEW-UNIT-DIRECTORY */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include <fips/fips.h>
#include <fips/fips_sim.h>
#include <stdio.h>
#include <string.h>

enum { kFieldSize = 32 }; /* a multiple of 16, at most 496 */

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s NEW-UNIT-DIRECTORY\n", argv[0]);
    return 2;
  }
  /* A fresh simulated unit brings its own key phrase, which the encoding is keyed with. */
  if (sim_init_unit(argv[1]) != 0 || sim_set_unit(argv[1]) != 0) {
    fprintf(stderr, "%s\n", sim_last_error());
    return 1;
  }

  /* The secret travels as a zero-filled field of a fixed size. */
  const char *secret = "correct horse battery";
  unsigned char field[kFieldSize] = {0};
  memcpy(field, secret, strlen(secret));

  char text[128];
  int length = fips_encode(field, kFieldSize, text, sizeof text, 0x5eed);
  explicit_bzero(field, sizeof field);
  if (length < 0) {
    fprintf(stderr, "fips_encode failed\n");
    return 1;
  }
  printf("encoded (%d characters): %s\n", length, text);

  char decoded[kFieldSize + 1]; /* room for the field and its terminator */
  if (fips_decode(text, decoded, kFieldSize) != 0) {
    fprintf(stderr, "fips_decode failed\n");
    return 1;
  }
  int same = strcmp(decoded, secret) == 0;
  explicit_bzero(decoded, sizeof decoded);
  puts(same ? "decoded secret matches" : "decoded secret differs");
  return same ? 0 : 1;
}
