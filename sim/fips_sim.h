/* libfips-sim for C programs: choosing and making a simulated unit.
 *
 * A program that links libfips and libfips-sim runs the library on a simulated
 * appliance kept in a directory (the unit). Until a unit is chosen, every fixed
 * path of the library resolves under a name that cannot exist, so nothing
 * reaches the machine's own files. */
#ifndef FIPS_SIM_H
#define FIPS_SIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes a fresh sample unit in `dir`, a new or empty directory: its state files,
   a random key phrase, a configuration with an "admin" account and interfaces,
   and signed images. 0, or -1 with the reason in sim_last_error(). */
int sim_init_unit(const char *dir);

/* Chooses the unit in `dir` for every later call of this process; made before
   any call into the library. 0, or -1 with the reason in sim_last_error() (no
   unit there, the machine's root, or a configuration that cannot be read). */
int sim_set_unit(const char *dir);

/* A simulated restart of the chosen unit: it comes up in FIPS-CC mode exactly
   when the FIPS mode flag is set, as the appliance boots into the mode.
   0, or -1 with the reason in sim_last_error(). */
int sim_restart(void);

/* The reason of the last failed call of this header, as text owned by the
   simulator; "" before any failure. */
const char *sim_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
