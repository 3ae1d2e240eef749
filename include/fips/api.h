/* Linkage of the exported functions: C names, visible in libfips.so, and
   noexcept for C++ callers. */
#ifndef FIPS_API_H
#define FIPS_API_H

#ifdef __cplusplus
#define FIPS_BEGIN_DECLS extern "C" {
#define FIPS_END_DECLS }
#define FIPS_NOEXCEPT noexcept
#else
#define FIPS_BEGIN_DECLS
#define FIPS_END_DECLS
#define FIPS_NOEXCEPT
#endif

#define FIPS_API __attribute__((visibility("default")))

#endif
