/* SPDX-License-Identifier: Apache-2.0 */
// Appliance services the library calls: declared once, in the installed binding
// contract, so that the library is built against what its bindings read.
#ifndef FIPS_PLATFORM_APPLIANCE_H
#define FIPS_PLATFORM_APPLIANCE_H

#include "fips/platform.h"

#endif
