/* Mode lifecycle: seed key, entropy-token mode, bootstrap script, switch. */
#ifndef FIPS_MODE_H
#define FIPS_MODE_H

#include <stdint.h>
#include <stdio.h>

#include "fips/api.h"

FIPS_BEGIN_DECLS

/* The mode settings handed to fips_enable and fips_prepare_zolconf. */
typedef struct fips_cc_settings {
  int32_t status; /* not read by the library */
  int32_t reseed_interval;
  int32_t ssl_client_restrict;
} fips_cc_settings;

FIPS_API unsigned char *fips_get_seedkey(int *size) FIPS_NOEXCEPT;
FIPS_API int fips_entropy_token_set(int8_t mode) FIPS_NOEXCEPT;
FIPS_API int is_fips_entropy_token_enabled(void) FIPS_NOEXCEPT;

FIPS_API int fips_prepare_zolconf(int dynamic_token, fips_cc_settings *settings) FIPS_NOEXCEPT;
FIPS_API int fips_zolconf_add_admin_passwd(FILE *stream) FIPS_NOEXCEPT;
FIPS_API int fips_zolconf_add_intf_reset(FILE *stream) FIPS_NOEXCEPT;
FIPS_API int fips_zolconf_add_global_settings(FILE *stream) FIPS_NOEXCEPT;
FIPS_API int fips_zolconf_add_dns_settings(FILE *stream) FIPS_NOEXCEPT;
FIPS_API int fips_zolconf_disable_upload(FILE *stream) FIPS_NOEXCEPT;

FIPS_API int fips_enable(const unsigned char *seed, int seed_len, int dynamic_token,
                         fips_cc_settings *settings) FIPS_NOEXCEPT;
FIPS_API int fips_disable(void) FIPS_NOEXCEPT;

/* The fips-cc status of a configuration file against the unit's FIPS-CC mode:
   0 when they agree, -1 when they differ or the file cannot be read. */
FIPS_API int fips_status_lookahead(const char *path) FIPS_NOEXCEPT;
/* -1 when the file's "config system fips" block (in a file without a fips-cc
   block) switches the mode on, or the file cannot be read; 0 otherwise. */
FIPS_API int fips_status_lookahead_v53(const char *path) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
