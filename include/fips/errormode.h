/* Error mode, console, reboot, zeroization and interface control. */
#ifndef FIPS_ERRORMODE_H
#define FIPS_ERRORMODE_H

#include "fips/api.h"

FIPS_BEGIN_DECLS

FIPS_API int fips_zero_file(const char *path) FIPS_NOEXCEPT;
FIPS_API int fips_zero_dir(const char *path) FIPS_NOEXCEPT;
FIPS_API int remove_all_ssh_key_fips(void) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
