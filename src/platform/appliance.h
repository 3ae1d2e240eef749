// The appliance services that the library calls and does not contain.
// libfips.so leaves every name here undefined; the appliance, the simulator
// (sim/) or the tests' recording platform (tests/support/) binds them.
#ifndef FIPS_PLATFORM_APPLIANCE_H
#define FIPS_PLATFORM_APPLIANCE_H

#include <stdint.h>

#include "platform/config_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mode flags, shared by every process of the unit. */
int get_init0_fips_mode(void);
void set_init0_fips_mode(int on);
int get_init0_entropy_token(void); /* -1 when no mode was stored since start */
void set_init0_entropy_token(int mode);
int is_fips_cc_enabled(void); /* exactly 1 or 0 */

/* Event log and diagnostics. */
void log_system_event(int id, int one, int level, const char *category, int a, int b, const char *text);
void log_admin_event(int id, int one, int level, const char *user, const char *origin, int a, int b,
                     const char *text);
const char *get_user4log(void);
const char *get_login_from(void);
void message(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Configuration database. Query objects are opaque; records are laid out
   as in config_records.h. */
struct cmf_query;
struct cmf_query *nCfg_query(int table);
void *cmf_query_update(struct cmf_query *query);
struct cmf_query *cmf_query_create_withdomain(int domain, int table);
void cmf_query_free(struct cmf_query *query);
void *cmf_query_do_table_find(struct cmf_query *query, int flags, const char *name, int mode);
void *cmf_query_table_head(struct cmf_query *query);
void *cmf_query_get_next(struct cmf_query *query);
extern struct cfg_debug_zone *nCfg_debug_zone;

/* Random bytes and the kernel tick count. */
int get_rnd_bytes(unsigned char *buffer, int length);
unsigned long get_current_jiffies(void);

/* The Common Criteria image library. */
struct rsa_st;
int strip_cc_trailer(const char *image, const char *trailer_path, int *length);
int cc_check_cc_upgrade(const char *image, const char *trailer_path, int length);
int cc_check_file(const char *path, const char *signature_path, int option, struct rsa_st *key);

/* Network interfaces and shutdown. */
typedef void (*if_dev_callback)(struct if_dev_record *record);
int if_list_all_dev(if_dev_callback callback, void *unused);
int if_up(const char *name);
int if_down(const char *name);
int sys_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
