/* Error mode, console, reboot, zeroization and interface control. */
#ifndef FIPS_ERRORMODE_H
#define FIPS_ERRORMODE_H

#include <stdarg.h>
#include <stdio.h>

#include "fips/api.h"

FIPS_BEGIN_DECLS

/* Console messages: printf-style text appended to the unit's console; dropped
   silently when the console cannot be opened. */
FIPS_API void fipsmsg(const char *format, ...) FIPS_NOEXCEPT __attribute__((format(printf, 1, 2)));
FIPS_API void do_fipsmsg(const char *format, va_list args) FIPS_NOEXCEPT
    __attribute__((format(printf, 1, 0)));
/* Up to four caller frames on one line, to `stream`, or to the console when it
   is null; `separator` null stands for ", ". */
FIPS_API void oneline_stack(FILE *stream, const char *separator) FIPS_NOEXCEPT;

/* Reports the failure, takes the interfaces down, shuts the unit down and
   waits; returns 0 only if a caught signal ends the wait. Reasons: -2
   diagnose, -3 self-test, -4 configure-file. */
FIPS_API int fips_goto_error_mode(int reason, const char *text) FIPS_NOEXCEPT;
FIPS_API int fips_log_startup_error(const void *unused) FIPS_NOEXCEPT;

/* Shows `prompt` on the console and waits for one key on standard input:
   0 on a key or end of input, -1 when the read fails. */
FIPS_API int fips_reboot_comfirm(const char *prompt) FIPS_NOEXCEPT;
/* Restarts the machine at once; ends the process should it still run. */
FIPS_API __attribute__((noreturn)) void fips_do_reboot(void) FIPS_NOEXCEPT;

FIPS_API int fips_zero_file(const char *path) FIPS_NOEXCEPT;
FIPS_API int fips_zero_dir(const char *path) FIPS_NOEXCEPT;
FIPS_API int remove_all_ssh_key_fips(void) FIPS_NOEXCEPT;

/* Configured interfaces (logged as an administrator action): all down, or
   those configured up brought back. */
FIPS_API void fips_bring_interfaces_down(void) FIPS_NOEXCEPT;
FIPS_API void fips_restore_interfaces(void) FIPS_NOEXCEPT;
/* Every device of the system but the loopback. */
FIPS_API void fips_bring_interfaces_down_by_system(void) FIPS_NOEXCEPT;
FIPS_API void fips_bring_interfaces_up_by_system(void) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
