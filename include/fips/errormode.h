/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/errormode.h
 * Error mode, console, reboot, zeroization and interface control.
 *
 * The console is the fixed path /dev/console, resolved under the platform's
 * root; a path the caller passes is used exactly as given. */
#ifndef FIPS_ERRORMODE_H
#define FIPS_ERRORMODE_H

#include <stdarg.h>
#include <stdio.h>

#include "fips/api.h"

FIPS_BEGIN_DECLS

/** @name Error-mode reasons
 * What fips_goto_error_mode() takes as its reason, each with the name it logs. */
/**@{*/
#define FIPS_ERROR_REASON_DIAGNOSE (-2)       /**< "diagnose" */
#define FIPS_ERROR_REASON_SELF_TEST (-3)      /**< "self-test": a self-test or seeding check failed. */
#define FIPS_ERROR_REASON_CONFIGURE_FILE (-4) /**< "configure-file": the configuration check failed. */
/**@}*/

/** Appends a printf-style message to the unit's console.
 *
 * The console is opened for each message and closed after it, so the message
 * arrives whole; when it cannot be opened the message is dropped silently.
 * @param format printf format; null writes nothing.
 * @param ... The values the format names. */
FIPS_API void fipsmsg(const char *format, ...) FIPS_NOEXCEPT __attribute__((format(printf, 1, 2)));
/** fipsmsg with an argument list the caller has already started.
 * @param format printf format; null writes nothing.
 * @param args The started argument list; the caller ends it. */
FIPS_API void do_fipsmsg(const char *format, va_list args) FIPS_NOEXCEPT
    __attribute__((format(printf, 1, 0)));
/** Prints up to four caller frames on one line, then a newline.
 *
 * Frames are printed innermost first, each as the last path component of its
 * symbol text. When the symbols cannot be had, only the newline is printed.
 * @param stream Where the line goes; null sends each frame to the console as
 *               its own message.
 * @param separator Text between two frames; null stands for ", ". */
FIPS_API void oneline_stack(FILE *stream, const char *separator) FIPS_NOEXCEPT;

/** Puts the unit into the error mode: it leaves service until power-cycled.
 *
 * Prints the text on standard output, logs "Entering FIPS Error Mode[<reason>]:
 * <text>" (event 10000040, cut to 1023 characters), shows the notice on the
 * console, takes every network device but the loopback down, asks the platform
 * to shut the unit down and waits for a signal. No step depends on the one
 * before.
 * @param reason One of FIPS_ERROR_REASON_*, logged by its name ("diagnose",
 *               "self-test", "configure-file"); any other value is reported
 *               as "unknown".
 * @param text What failed; null is reported as "unknown error".
 * @return Does not return while the unit shuts down; 0 when a caught signal
 *         ends the wait. */
FIPS_API int fips_goto_error_mode(int reason, const char *text) FIPS_NOEXCEPT;
/** Does nothing; kept for callers that report a start-up error through it.
 * @param unused Not read.
 * @return 0, always. */
FIPS_API int fips_log_startup_error(const void *unused) FIPS_NOEXCEPT;

/** Shows a prompt on the console and waits for one key on standard input.
 *
 * For the wait the terminal takes keys one by one and Ctrl-C is an ordinary
 * key; its settings are restored afterwards, and a newline goes to the console.
 * Not reentrant (the terminal settings are kept in static storage).
 * @param prompt Shown with "%s"; null shows nothing.
 * @return 0 when a key was read or input ended; -1 when standard input has no
 *         descriptor or the read fails. */
FIPS_API int fips_reboot_comfirm(const char *prompt) FIPS_NOEXCEPT;
/** Restarts the machine at once.
 *
 * Lets Ctrl-Alt-Del restart at once, announces the reboot on the console, runs
 * "/bin/smit umount", resets through the chipset's reset control register (when
 * the I/O privilege can be raised) and calls the kernel's restart. Should the
 * machine still run, the process exits with status 0. Never call it on a
 * development machine with the real platform bound. */
FIPS_API __attribute__((noreturn)) void fips_do_reboot(void) FIPS_NOEXCEPT;

/** Overwrites a file with as many zero bytes as it holds, in place, and forces
 *  the zeros to storage; the file stays.
 * @param path The file, used as given. A symbolic link is left alone, and so
 *             is its target.
 * @return 0 when every byte of the file was overwritten and the zeros reached
 *         storage, or when path is a symbolic link; -1 when path is null, the
 *         file's status cannot be read, it cannot be opened for writing, it is
 *         not a regular file (a directory, a FIFO, a device), a write stops
 *         short (a full disk under a sparse file), or the sync or the close
 *         fails: its key material may then remain. */
FIPS_API int fips_zero_file(const char *path) FIPS_NOEXCEPT;
/** Overwrites every regular file of a directory tree with zeros, as
 *  fips_zero_file does; nothing is removed.
 *
 * Hidden files count; symbolic links inside the tree are neither followed nor
 * written, so the walk stays in the tree, and FIFOs, sockets and devices are
 * left alone. The walk goes on past an entry that fails, so that as much as
 * can be is zeroed; an entry removed meanwhile counts as done.
 * @param path The directory, used as given.
 * @return 0 when every regular file of the tree was zeroed; -1 when path is
 *         null or the directory cannot be opened, or when a file could not be
 *         zeroed, an entry could not be examined, a directory in the tree could
 *         not be opened or a listing could not be read to its end. */
FIPS_API int fips_zero_dir(const char *path) FIPS_NOEXCEPT;
/** Removes every entry of /data/etc/ssh whose name contains "authorized_keys".
 * @return 0 when the directory is absent or was scanned (failed removals are
 *         skipped); -1 when it exists but cannot be opened as a directory. */
FIPS_API int remove_all_ssh_key_fips(void) FIPS_NOEXCEPT;

/** Takes every configured interface down, the loopback included, after logging
 *  the administrator event "Bring interfaces down." (10000041). */
FIPS_API void fips_bring_interfaces_down(void) FIPS_NOEXCEPT;
/** Brings up the configured interfaces whose configured status is up, after
 *  logging the administrator event "Restore interfaces status." (10000041). */
FIPS_API void fips_restore_interfaces(void) FIPS_NOEXCEPT;
/** Takes every network device of the system down but the loopback "lo"; nothing
 *  is logged. The error mode uses it to cut the unit off the network. */
FIPS_API void fips_bring_interfaces_down_by_system(void) FIPS_NOEXCEPT;
/** Brings every network device of the system up but the loopback "lo"; nothing
 *  is logged. */
FIPS_API void fips_bring_interfaces_up_by_system(void) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
