/* libfips: the FIPS-CC operating mode of the appliance. C and C++ callers. */
#ifndef FIPS_FIPS_H
#define FIPS_FIPS_H

#include "fips/entropy.h"
#include "fips/errormode.h"
#include "fips/integrity.h"
#include "fips/mode.h"
#include "fips/selftest.h"

#endif
