/* SPDX-License-Identifier: Apache-2.0 */
/** @file fips/platform.h
 * The binding contract: every name libfips.so calls and leaves undefined.
 *
 * A program that links libfips must define each function and variable declared
 * here, with C linkage; libfips.so itself defines none of them. On the appliance
 * its own libraries bind the services and libfips-host the host effects; on a
 * development machine libfips-sim binds all of them to a simulated unit; a test
 * may bind them to a recorder. The library's own sources include this header,
 * so it is the contract the library is built against.
 *
 * Every call is made on the caller's thread, from inside one of the library's
 * exported functions, and is expected to return; none is called from a signal
 * handler or after the exported call has returned. Only the calls marked
 * "may block" below are allowed to wait. The library checks no result unless its
 * entry says it does. Pointers the library passes are valid for the call only;
 * pointers a binding returns must stay valid until the library's call returns.
 *
 * Callers of the exported functions need none of this: include fips/fips.h. */
#ifndef FIPS_PLATFORM_H
#define FIPS_PLATFORM_H

#include <stdint.h>

/** The size of the deployment's key phrase, which host_key_phrase() fills. */
#define FIPS_KEY_PHRASE_SIZE 108

/** @name Random-device commands
 * The commands host_random_ioctl() receives on the descriptor of
 * /dev/urandom under host_root(): write-direction commands of type 'R' with an argument of
 * four bytes, as the appliance's kernel numbers them. A stock kernel refuses
 * them (ENOTTY or EINVAL); the library then gives the result its exported
 * function documents for a refused command and does nothing else. */
/**@{*/
#define FIPS_RANDOM_FEED 0x40045200UL /**< Feed a seed: the argument is a struct fips_feed_record. */
#define FIPS_RANDOM_GENERATOR_TEST 0x40045204UL /**< Run the generator tests: the argument is an int. */
/** Run the generator tests with the caller's flag: the argument is an int. */
#define FIPS_RANDOM_GENERATOR_TEST_FLAGGED 0x40045205UL
#define FIPS_RANDOM_GENERATOR_TESTS_OFF 0x40045206UL /**< Switch the generator tests off. */
/**@}*/

/** What get_init0_entropy_token() answers while no entropy-token mode has been
 *  stored since start; the stored modes are FIPS_ENTROPY_TOKEN_* of fips/mode.h. */
#define FIPS_ENTROPY_TOKEN_NOT_STORED (-1)

/** The size of the seed a feed carries. */
#define FIPS_FEED_SEED_SIZE 32

/** What the feed command reads: 36 bytes, the count and then always 32 seed
 *  bytes. The library wipes its copy after the call; a binding that keeps the
 *  seed keeps a secret. */
struct fips_feed_record {
  int32_t count;                           /**< Bits of entropy the kernel may credit. */
  unsigned char seed[FIPS_FEED_SEED_SIZE]; /**< The seed. */
};

/** @name Configuration records
 * The tables the library reads from the configuration database, and the fields
 * it relies on; each record begins with what the library reads at its start,
 * and a binding may add fields after them. */
/**@{*/
#define CFG_TABLE_SYS_GLOBAL 100 /**< The system-global settings: one struct cfg_sys_global. */
#define CFG_TABLE_ADMIN 340      /**< The administrator accounts: struct cfg_admin. */
#define CFG_TABLE_INTERFACE 440  /**< The network interfaces: struct cfg_interface. */

#define CFG_NAME_SIZE 36       /**< Room for a NUL-terminated account or interface name. */
#define CFG_PASSWORD_SIZE 256  /**< Room for a stored password's NUL-terminated text. */
#define CFG_SERIAL_SIZE 32     /**< Room for the device's serial number. */
#define CFG_INTF_FLAG_UP 0x10u /**< The flags bit of an interface that is up. */
/**@}*/

/** The record of table 100. */
struct cfg_sys_global {
  int32_t dh_params; /**< The configured Diffie-Hellman size in bits ("dh-params"). */
};

/** A record of table 340. */
struct cfg_admin {
  char name[CFG_NAME_SIZE];         /**< The account's name. */
  char password[CFG_PASSWORD_SIZE]; /**< Its stored encrypted text, as after "ENC". */
};

/** A record of table 440: the name comes first, so a record pointer is also the name. */
struct cfg_interface {
  char name[CFG_NAME_SIZE]; /**< The interface's name. */
  uint32_t flags;           /**< CFG_INTF_FLAG_UP when the interface is configured up. */
};

/** The device identity record that nCfg_debug_zone points to. */
struct cfg_debug_zone {
  char sn_real[CFG_SERIAL_SIZE]; /**< The real serial number; seeding reads its first 16 bytes. */
};

/** A system network device, as if_list_all_dev() hands it to its callback. */
struct if_dev_record {
  void *reserved0;  /**< The binding's own. */
  void *reserved1;  /**< The binding's own. */
  const char *name; /**< The device's name, NUL-terminated. */
};

struct cmf_query;
struct rsa_st;

/** The callback if_list_all_dev() calls once per device. */
typedef void (*if_dev_callback)(struct if_dev_record *record);

#ifdef __cplusplus
extern "C" {
#endif

/** @name Mode flags
 * Shared by every process of the unit; read and written often, so cheap. */
/**@{*/
/** @return Non-zero while FIPS mode is on. */
int get_init0_fips_mode(void);
/** Stores FIPS mode: 1 as the last step of a successful enable, 0 of a disable.
 * @param on 1 or 0. */
void set_init0_fips_mode(int on);
/** @return The entropy-token mode stored since start (a FIPS_ENTROPY_TOKEN_* of
 *          fips/mode.h), or FIPS_ENTROPY_TOKEN_NOT_STORED when none was. */
int get_init0_entropy_token(void);
/** Stores the entropy-token mode the library has just loaded.
 * @param mode A FIPS_ENTROPY_TOKEN_* of fips/mode.h. */
void set_init0_entropy_token(int mode);
/** @return Exactly 1 while the FIPS-CC mode is in force, 0 otherwise (the
 *          look-ahead compares the value with its own 0 or 1). */
int is_fips_cc_enabled(void);
/**@}*/

/** @name Event log and diagnostics
 * Nothing these return is used; they are called from seeding, the error mode
 * and the interface control with the ids and texts libfips(3) lists. */
/**@{*/
/** Logs a system event.
 * @param id The event id (10000038 or 10000040).
 * @param one Always 1.
 * @param level The event's level.
 * @param category "daemon" or "system".
 * @param a The library's first number for the event.
 * @param b The library's second number for the event.
 * @param text The event's text, NUL-terminated. */
void log_system_event(int id, int one, int level, const char *category, int a, int b, const char *text);
/** Logs an event on behalf of the current administrator.
 * @param id The event id (10000041).
 * @param one Always 1.
 * @param level The event's level.
 * @param user What get_user4log() returned just before, unchanged.
 * @param origin What get_login_from() returned just before, unchanged.
 * @param a The library's first number for the event.
 * @param b The library's second number for the event.
 * @param text The event's text, NUL-terminated. */
void log_admin_event(int id, int one, int level, const char *user, const char *origin, int a, int b,
                     const char *text);
/** @return The current administrator's name for the event log. */
const char *get_user4log(void);
/** @return Where the current administrator logged in from, for the event log. */
const char *get_login_from(void);
/** The platform's diagnostic print, with printf's conventions (seeding only).
 * @param format The format, then its arguments. */
void message(const char *format, ...) __attribute__((format(printf, 1, 2)));
/**@}*/

/** @name Configuration database
 * Query objects are the binding's own and opaque to the library; records are
 * laid out as the structs above. */
/**@{*/
/** @param table A table number.
 *  @return The platform's standing query on the table; the library never frees
 *          it and asks afresh before each step of an iteration. */
struct cmf_query *nCfg_query(int table);
/** @param query A query on a one-record table.
 *  @return The current record, or null (the calling writer then fails). */
void *cmf_query_update(struct cmf_query *query);
/** @param domain Always 0.
 *  @param table A table number.
 *  @return A private query, which the library frees with cmf_query_free() on
 *          every path; null when none can be made (the caller then fails). */
struct cmf_query *cmf_query_create_withdomain(int domain, int table);
/** Frees a query made by cmf_query_create_withdomain().
 * @param query The query. */
void cmf_query_free(struct cmf_query *query);
/** @param query A private query.
 *  @param flags Always 0.
 *  @param name The record's name ("admin" on table 340).
 *  @param mode Always 2.
 *  @return The record of that name, or null. */
void *cmf_query_do_table_find(struct cmf_query *query, int flags, const char *name, int mode);
/** @param query A query; its cursor moves to the first record.
 *  @return The first record, or null for an empty table. */
void *cmf_query_table_head(struct cmf_query *query);
/** @param query A query whose cursor moves on.
 *  @return The next record, or null after the last. */
void *cmf_query_get_next(struct cmf_query *query);
/** The device's identity record, or null. */
extern struct cfg_debug_zone *nCfg_debug_zone;
/**@}*/

/** @name Random bytes and time */
/**@{*/
/** Fills a buffer from the platform's random generator (the seed key, the
 *  seed's fallback).
 * @param buffer Where the bytes go.
 * @param length How many.
 * @return Not used: a binding that cannot fill the buffer must say so by its
 *         own means (its log), as the library cannot tell. */
int get_rnd_bytes(unsigned char *buffer, int length);
/** @return The kernel's tick count, mixed into the old seeding method. */
unsigned long get_current_jiffies(void);
/**@}*/

/** @name The Common Criteria image library */
/**@{*/
/** Splits an upgrade image's signature trailer off into a file.
 * @param image The image's path, as the caller of check_image_trailer gave it.
 * @param trailer_path Where the trailer goes (/tmp/trailer.dat under host_root()).
 * @param length Set to the image's length without the trailer.
 * @return 0 stripped, 1 no trailer, -1 failed. */
int strip_cc_trailer(const char *image, const char *trailer_path, int *length);
/** Judges an upgrade image by the trailer strip_cc_trailer() split off.
 * @param image The image's path.
 * @param trailer_path The trailer's path.
 * @param length The image's length without the trailer.
 * @return 2 accepted, 1 accepted in the older format, 3 rejected, -1 a bad
 *         signature, -2 the check failed. */
int cc_check_cc_upgrade(const char *image, const char *trailer_path, int length);
/** Verifies an installed image against its signature file with the firmware key.
 * @param path The image (/data/rootfs.gz or /data/vmlinuz under host_root()).
 * @param signature_path Its signature (the same path with ".chk").
 * @param option The caller's option of fips_check_firmware, passed on.
 * @param key The build's firmware key, an OpenSSL RSA public key.
 * @return 0 when the image matches its signature; anything else fails the check. */
int cc_check_file(const char *path, const char *signature_path, int option, struct rsa_st *key);
/**@}*/

/** @name Network interfaces and shutdown */
/**@{*/
/** Calls a function once for each system network device.
 * @param callback The library's function.
 * @param unused Always null.
 * @return Not used. */
int if_list_all_dev(if_dev_callback callback, void *unused);
/** @param name An interface's name. @return Not used. */
int if_up(const char *name);
/** @param name An interface's name. @return Not used. */
int if_down(const char *name);
/** Asks the platform to shut the unit down, from the error mode; the library
 *  then waits for ever. @return Not used. */
int sys_shutdown(void);
/**@}*/

/** @name Host effects
 * What the library does to the machine itself. libfips-host binds them to the
 * real calls; every other binding must never perform them on the machine it
 * runs on. */
/**@{*/
/** @return The prefix put before every fixed path ("/data/...", "/dev/console",
 *          ...): "" on the appliance, a directory elsewhere. Called often; the
 *          text must stay the same for the whole exported call. */
const char *host_root(void);
/** A random-device command (FIPS_RANDOM_*) on the open descriptor of
 *  /dev/urandom under host_root().
 * @param fd The descriptor.
 * @param command The command.
 * @param arg Its argument.
 * @return What ioctl(2) would: 0, or -1 with errno set. */
int host_random_ioctl(int fd, unsigned long command, void *arg);
/** reboot(2) with RB_ENABLE_CAD or RB_AUTOBOOT; the second does not return on success.
 * @param command The command.
 * @return What reboot(2) would. */
int host_reboot(int command);
/** iopl(2), before the reset port is written.
 * @param level The privilege level (3).
 * @return 0, or -1 (the library then skips the port writes). */
int host_iopl(int level);
/** One write of the reset control port; the last of the library's writes resets the machine.
 * @param value The byte.
 * @param port The port (0xCF9). */
void host_outb(unsigned char value, unsigned short port);
/** system(3), for the unmount command before a reboot; may block until it ends.
 * @param command The command line.
 * @return What system(3) would; not used. */
int host_system(const char *command);
/** sleep(3), for the 5-second waits for a missing entropy token; blocks.
 * @param seconds How long.
 * @return What sleep(3) would; not used. */
unsigned int host_sleep(unsigned int seconds);
/** The deployment's key phrase, for the keyed digests and the encoding; called
 *  on every operation that needs it, and wiped by the library after use.
 * @param phrase Filled with FIPS_KEY_PHRASE_SIZE bytes.
 * @return 0, or -1 when it cannot be had (every operation that needs it then fails). */
int host_key_phrase(unsigned char phrase[FIPS_KEY_PHRASE_SIZE]);
/**@}*/

#ifdef __cplusplus
}
#endif

#endif
