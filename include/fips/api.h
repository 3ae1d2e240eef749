/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/api.h
 * Linkage of the exported functions: C names, visible in libfips.so, and
 * noexcept for C++ callers. */
#ifndef FIPS_API_H
#define FIPS_API_H

#ifdef __cplusplus
#define FIPS_BEGIN_DECLS extern "C" { /**< Opens C linkage for C++ callers. */
#define FIPS_END_DECLS }              /**< Closes FIPS_BEGIN_DECLS. */
#if __cplusplus >= 201103L
#define FIPS_NOEXCEPT noexcept /**< No exported function throws. */
#else
#define FIPS_NOEXCEPT throw() /**< C++98's spelling of noexcept. */
#endif
#else
#define FIPS_BEGIN_DECLS /**< Nothing for C callers. */
#define FIPS_END_DECLS   /**< Nothing for C callers. */
#define FIPS_NOEXCEPT    /**< Nothing for C callers. */
#endif

/** Marks a function as exported from libfips.so. */
#define FIPS_API __attribute__((visibility("default")))

#endif
