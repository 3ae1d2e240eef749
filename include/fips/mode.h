/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/mode.h
 * Mode lifecycle: seed key, entropy-token mode, bootstrap script, switch.
 *
 * Fixed paths named here (/data/etc/...) are resolved under the platform's root
 * (host_root()); a path the caller passes is used exactly as given. */
#ifndef FIPS_MODE_H
#define FIPS_MODE_H

#include <stdint.h>
#include <stdio.h>

#include "fips/api.h"

FIPS_BEGIN_DECLS

/** @name Entropy-token modes
 * What fips_entropy_token_set() takes and is_fips_entropy_token_enabled()
 * answers: whether seeding reads the USB entropy token. */
/**@{*/
#define FIPS_ENTROPY_TOKEN_OPTIONAL 1 /**< Read when it gives bytes; seeding goes on without it. */
#define FIPS_ENTROPY_TOKEN_NOT_USED 2 /**< Never read. */
#define FIPS_ENTROPY_TOKEN_REQUIRED 4 /**< Seeding waits for it. */
/**@}*/

/** The mode settings handed to fips_enable and fips_prepare_zolconf. */
typedef struct fips_cc_settings {
  int32_t status;              /**< Not read by the library. */
  int32_t reseed_interval;     /**< Written in decimal after "set reseed-interval" in the bootstrap script. */
  int32_t ssl_client_restrict; /**< Non-zero writes "set ssl-client-restrict enable", zero "disable". */
} fips_cc_settings;

/** The seed key that fips_enable stored in this process.
 *
 * The key lives in the library's own 64-byte buffer for the life of the process;
 * it is never read back from /data/etc/fips_sys, so a process that has not itself
 * called fips_enable gets size 0.
 * @param size Receives the key length (0 to 64); may be null when the length is
 *             not wanted.
 * @return The library's key buffer while the platform's FIPS mode flag is set;
 *         null (and *size 0) while it is clear. */
FIPS_API unsigned char *fips_get_seedkey(int *size) FIPS_NOEXCEPT;
/** Sets the entropy-token mode and stores it in the platform's flag.
 *
 * FIPS_ENTROPY_TOKEN_OPTIONAL (1) removes /data/etc/entropy_token.dat (its
 * absence means that mode); any other mode writes "<seconds>,<mode>" beside it
 * and renames that over it, so a kill or a power cut leaves the old setting or
 * the new one, never a part; a link or anything but a regular file at its name
 * is refused. The file is then read back: the mode is stored only when it reads
 * back as set; a negative mode is stored as FIPS_ENTROPY_TOKEN_REQUIRED (4).
 * @param mode FIPS_ENTROPY_TOKEN_OPTIONAL, FIPS_ENTROPY_TOKEN_NOT_USED or
 *             FIPS_ENTROPY_TOKEN_REQUIRED.
 * @return 0 on success; -1 when the file cannot be created, written whole or
 *         closed, cannot be removed (FIPS_ENTROPY_TOKEN_OPTIONAL), or does not
 *         read back as holding the mode (it cannot be read, or another writer
 *         changed it). The mode and the flag are then left as they were; the
 *         file holds the old setting, or the new one when the failure came
 *         after the rename (its directory could not be forced to storage). */
FIPS_API int fips_entropy_token_set(int8_t mode) FIPS_NOEXCEPT;
/** The current entropy-token mode, asked of the platform on every call.
 *
 * When the platform has none stored since start (-1), the mode is loaded from
 * /data/etc/entropy_token.dat and stored in the platform's flag: no file gives
 * FIPS_ENTROPY_TOKEN_OPTIONAL; a file that is there but cannot be opened or read
 * (not a regular file, for one), an empty file, text that holds no mode (a mode
 * beyond an int's range included) and a negative mode all give
 * FIPS_ENTROPY_TOKEN_REQUIRED. Only its first 80 bytes are read.
 * @return FIPS_ENTROPY_TOKEN_OPTIONAL (1), FIPS_ENTROPY_TOKEN_NOT_USED (2) or
 *         FIPS_ENTROPY_TOKEN_REQUIRED (4); any other value stored is returned
 *         as it is and acts as optional. */
FIPS_API int is_fips_entropy_token_enabled(void) FIPS_NOEXCEPT;

/** Appends the hardened bootstrap script to /data/etc/system.fips.cfg.
 *
 * Writes the fips-cc section, then the admin, interface, global, DNS and upload
 * sections in that order; at the first section that fails (its configuration
 * cannot be had) the later ones are not written and what was written stays.
 * Once every section is written the entropy-token mode is set to
 * FIPS_ENTROPY_TOKEN_OPTIONAL ("dynamic") or FIPS_ENTROPY_TOKEN_REQUIRED
 * ("enable"). A script that ends inside a line (an append that a power cut
 * tore) gets a line feed first, so the new script starts on a line of its own.
 * A script that could not be written whole (a write error, a full disk), or
 * whose entropy-token mode could not be set, is cut back to the length it had
 * before the call.
 * @param dynamic_token Non-zero makes the token optional, zero required.
 * @param settings The mode settings; null is refused with -1 and nothing written.
 * @return 0 on success; -168 when the script file cannot be opened (or is not a
 *         regular file); -1 when a section's configuration cannot be had (the
 *         entropy-token mode is then unchanged), the script cannot be written
 *         whole or the entropy-token mode cannot be set (the script is then cut
 *         back), or the script cannot be closed. */
FIPS_API int fips_prepare_zolconf(int dynamic_token, fips_cc_settings *settings) FIPS_NOEXCEPT;
/** Writes the "config system admin" section: the "admin" account with its
 *  stored password and the prof_admin access profile.
 * @param stream An open script stream; null is refused.
 * @return 0; -1 when the stream is null, the account table cannot be queried or
 *         there is no account "admin" (nothing is written then). */
FIPS_API int fips_zolconf_add_admin_passwd(FILE *stream) FIPS_NOEXCEPT;
/** Writes the "config system interface" section: every configured interface set
 *  down without addresses; only "port1" keeps HTTPS, ping and SSH access.
 * @param stream An open script stream; null is refused.
 * @return 0 (an empty interface table gives the header and "end" alone); -1 when
 *         the stream is null or the interface table cannot be queried. */
FIPS_API int fips_zolconf_add_intf_reset(FILE *stream) FIPS_NOEXCEPT;
/** Writes the "config system global" section: TFTP off, the pre-login banner on,
 *  and the configured Diffie-Hellman size raised to at least 2048.
 * @param stream An open script stream; null is refused.
 * @return 0; -1 when the stream is null or there is no system-global record. */
FIPS_API int fips_zolconf_add_global_settings(FILE *stream) FIPS_NOEXCEPT;
/** Writes the "config system dns" section, which clears the DNS servers and domain.
 * @param stream An open script stream; null is refused.
 * @return 0; -1 when the stream is null. */
FIPS_API int fips_zolconf_add_dns_settings(FILE *stream) FIPS_NOEXCEPT;
/** Writes the "config system settings" section, which forbids file upload.
 * @param stream An open script stream; null is refused.
 * @return 0; -1 when the stream is null. */
FIPS_API int fips_zolconf_disable_upload(FILE *stream) FIPS_NOEXCEPT;

/** Switches the FIPS-CC mode on; it takes effect when the unit restarts.
 *
 * Stores the seed key in this process and writes it to /data/etc/fips_sys
 * (owner read and write only) beside the old key and renames it over it, so a
 * kill or a power cut leaves the old key or the new one, never a part; appends
 * the bootstrap script (fips_prepare_zolconf), and last raises the platform's
 * FIPS mode flag. A link or anything but a regular file at /data/etc/fips_sys
 * is refused. On a failure the flag is left as it was; a key that could not be
 * written whole leaves no seed file, one already written stays when the
 * script fails; what stays of the script is as fips_prepare_zolconf says.
 * @param seed The seed-key bytes; only the first 64 are used. May be null when
 *             seed_len is 0.
 * @param seed_len Number of bytes at seed; 0 makes a random 64-byte key. A null
 *                 seed with a non-zero length is refused with -1.
 * @param dynamic_token Non-zero makes the entropy token optional, zero required.
 * @param settings The mode settings, passed on to fips_prepare_zolconf.
 * @return 0 on success; -1 when the seed file or the script cannot be written. */
FIPS_API int fips_enable(const unsigned char *seed, int seed_len, int dynamic_token,
                         fips_cc_settings *settings) FIPS_NOEXCEPT;
/** Switches the FIPS-CC mode off.
 *
 * Overwrites /data/etc/fips_sys and the configuration seal with zeros, forces
 * the zeros to storage and removes them, removes the entropy-token setting file
 * and clears the platform's FIPS mode flag. Every step is taken whatever the one
 * before it did: a key file that could not be zeroed is removed all the same,
 * and the flag is always cleared. A new seed key that a killed fips_enable left
 * beside the key file (".fips_sys.<pid>.<n>"), and a new seal that a killed
 * fips_hash_vpn_cfg left beside the seal, are zeroed and removed as well.
 * Missing files are no failure. The seed key in memory and the bootstrap
 * script are left as they are.
 * @return 0 when every file is gone with its content zeroed; -1 when a key file
 *         could not be zeroed or removed, or the setting file could not be
 *         removed, since key material may then remain on the unit. FIPS mode
 *         is off after either. */
FIPS_API int fips_disable(void) FIPS_NOEXCEPT;

/** Compares a configuration file's fips-cc status with the unit's FIPS-CC mode.
 *
 * The file counts as switching the mode on when its "config system fips-cc"
 * block holds "set status enable" before the first "end" after the header. The
 * file is searched as text, never parsed, in one pass: it is opened once
 * without blocking and read in pieces into a buffer of about 60 KiB on the
 * caller's stack; nothing is allocated. A file that changes while it is read
 * is answered for the bytes that could be read, never past the size it had
 * when it was opened.
 * @param path The configuration file, used as given.
 * @return 0 when the file's status and the unit's mode agree; -1 when they
 *         differ, or when the file is missing, not a regular file (a FIFO is
 *         refused at once), unreadable or empty, when a read fails or nothing
 *         could be read (or path null). */
FIPS_API int fips_status_lookahead(const char *path) FIPS_NOEXCEPT;
/** Tells whether a file's older "config system fips" block switches the mode on.
 *
 * Only files without any "config system fips-cc" block are considered; the
 * unit's current mode is not consulted. The file is read as for
 * fips_status_lookahead.
 * @param path The configuration file, used as given.
 * @return -1 when that block holds "set status enable" before its first "end",
 *         or when the file is missing, not a regular file, unreadable or empty,
 *         when a read fails or nothing could be read (or path null); 0
 *         otherwise. */
FIPS_API int fips_status_lookahead_v53(const char *path) FIPS_NOEXCEPT;

FIPS_END_DECLS

#endif
