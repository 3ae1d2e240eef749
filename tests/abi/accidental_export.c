/* SPDX-License-Identifier: Apache-2.0 */
/* A function that slipped into the version node: the ABI check must name it. */
int fips_accidental_export(void);

int fips_accidental_export(void) { return 0; }
