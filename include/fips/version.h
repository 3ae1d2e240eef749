/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/version.h
 * The version of these headers, for callers that build against more than one
 * release. Compile-time only: the library's exports are unchanged by it. */
#ifndef FIPS_VERSION_H
#define FIPS_VERSION_H

#define LIBFIPS_VERSION_MAJOR 0 /**< Changes with the ABI (the SONAME libfips.so.0). */
#define LIBFIPS_VERSION_MINOR 1 /**< Changes when the interface grows. */
#define LIBFIPS_VERSION_PATCH 0 /**< Changes with mends only. */
/** The three in one number, 10000 * major + 100 * minor + patch, for comparisons in the preprocessor. */
#define LIBFIPS_VERSION (10000 * LIBFIPS_VERSION_MAJOR + 100 * LIBFIPS_VERSION_MINOR + LIBFIPS_VERSION_PATCH)

#endif
