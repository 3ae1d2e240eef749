/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips_sim.h
 * libfips-sim for C programs: choosing and making a simulated unit.
 *
 * A program that links libfips and libfips-sim runs the library on a simulated
 * appliance kept in a directory (the unit): the library's fixed paths resolve
 * under it, its hardware effects are recorded in sim/effects.log and never
 * performed. Until a unit is chosen, every fixed path resolves under a name that
 * cannot exist, so nothing reaches the machine's own files.
 *
 * A program that calls none of these (a daemon of the appliance, unchanged)
 * runs on the unit the environment variable LIBFIPS_SIM_UNIT names: the first
 * time the simulator needs a unit and none was chosen, it chooses that one as
 * sim_set_unit() would; when it cannot, or the variable names none, it says why
 * once on standard error and stays without a unit. A directory whose sim/ holds
 * no mode flags (sim/flags) is no unit. Such a program links libfips-sim with the flags of
 * `pkg-config --libs libfips-sim`, which keep it linked under --as-needed. */
#ifndef FIPS_SIM_H
#define FIPS_SIM_H

#ifdef __cplusplus
extern "C" {
#endif

/** Makes a fresh sample unit: its state files, a random key phrase, a
 *  configuration with an "admin" account and four interfaces, and signed images.
 * @param dir A new or empty directory; the machine's root and a directory in
 *            use are refused. Until the unit is whole the directory holds the
 *            mark .unfinished-unit, so a making that is stopped leaves a unit
 *            that is recognised as unfinished.
 * @return 0; -1 with the reason in sim_last_error(). */
int sim_init_unit(const char *dir);

/** Chooses the unit for every later call of this process; made before any call
 *  into the library.
 * @param dir A unit made by sim_init_unit or `fipsctl init`.
 * @return 0; -1 with the reason in sim_last_error() (no unit there, the
 *         machine's root, an unfinished unit whose making was stopped, or a
 *         configuration that cannot be read). */
int sim_set_unit(const char *dir);

/** Restarts the chosen unit, simulated: it comes up in FIPS-CC mode exactly
 *  when the FIPS mode flag is set, as the appliance boots into the mode, and no
 *  entropy-token mode is stored yet.
 * @return 0; -1 with the reason in sim_last_error() (no unit chosen, or mode
 *         flags, an interface or the effects log that cannot be read or written). */
int sim_restart(void);

/** The reason of the last failed call of this header.
 * @return Text owned by the simulator, valid until the next call; "" before any
 *         failure. */
const char *sim_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
