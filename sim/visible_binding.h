/* SPDX-License-Identifier: Apache-2.0 */
/* Forced first into every simulator source (-include): the simulator is built
 * with hidden visibility, and the names it binds for libfips, declared here
 * before any definition, stay default so that a program linking the simulator
 * statically exports them to libfips.so. libfips-sim.so's version script then
 * picks exactly these. */
#pragma GCC visibility push(default)
#include "fips/platform.h"
#include "sim/fips_sim.h"
#pragma GCC visibility pop
