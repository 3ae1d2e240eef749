/* SPDX-License-Identifier: Apache-2.0 */
// Configuration records the library calls: declared once, in the installed binding
// contract, so that the library is built against what its bindings read.
#ifndef FIPS_PLATFORM_CONFIG_RECORDS_H
#define FIPS_PLATFORM_CONFIG_RECORDS_H

#include "fips/platform.h"

#endif
