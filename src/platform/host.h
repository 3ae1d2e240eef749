/* SPDX-License-Identifier: Apache-2.0 */
// Host effects the library calls: declared once, in the installed binding
// contract, so that the library is built against what its bindings read.
#ifndef FIPS_PLATFORM_HOST_H
#define FIPS_PLATFORM_HOST_H

#include "fips/platform.h"

#endif
