/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/fips.h
 * libfips: the FIPS-CC operating mode of the appliance. C and C++ callers.
 *
 * Include this header for the whole interface. libfips.so leaves the platform
 * (the appliance's services and the host effects) undefined: a program binds
 * it by linking the appliance's libraries and libfips-host, or libfips-sim for
 * a simulated unit (fips/fips_sim.h). */
#ifndef FIPS_FIPS_H
#define FIPS_FIPS_H

#include "fips/entropy.h"
#include "fips/errormode.h"
#include "fips/integrity.h"
#include "fips/mode.h"
#include "fips/selftest.h"
#include "fips/version.h"

#endif
