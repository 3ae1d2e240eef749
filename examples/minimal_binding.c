/* SPDX-License-Identifier: Apache-2.0 */
/* A binding of libfips's platform written from the installed fips/platform.h
 * alone: a program that links libfips and nothing else defines every name the
 * library calls. This one keeps the mode flags in memory, logs events to
 * standard error, has an empty configuration database and performs no effect on
 * the machine: every host effect is refused. It then seals and checks a
 * configuration tree and encodes a secret through the library.
 *
 * Built against an installed libfips:
 *   cc -std=c11 minimal_binding.c $(pkg-config --cflags --libs libfips) -o minimal_binding
 *   ./minimal_binding NEW-ROOT-DIRECTORY */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include <errno.h>
#include <fips/fips.h>
#include <fips/platform.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>

/* The root every fixed path of the library is put under, and the key phrase:
 * random for this run, as a deployment would read its own from a setting. */
static char root[4096];
static unsigned char key_phrase[FIPS_KEY_PHRASE_SIZE];

/* Mode flags: a unit running in the FIPS-CC mode. */
static int fips_mode, token_mode = -1;
int get_init0_fips_mode(void) { return fips_mode; }
void set_init0_fips_mode(int on) { fips_mode = on; }
int get_init0_entropy_token(void) { return token_mode; }
void set_init0_entropy_token(int mode) { token_mode = mode; }
int is_fips_cc_enabled(void) { return 1; }

/* Event log and diagnostics, on standard error. */
void log_system_event(int id, int one, int level, const char *category, int a, int b, const char *text) {
  (void)one, (void)a, (void)b;
  fprintf(stderr, "event %d level %d %s: %s\n", id, level, category, text);
}
void log_admin_event(int id, int one, int level, const char *user, const char *origin, int a, int b,
                     const char *text) {
  (void)one, (void)a, (void)b;
  fprintf(stderr, "event %d level %d %s from %s: %s\n", id, level, user, origin, text);
}
const char *get_user4log(void) { return "admin"; }
const char *get_login_from(void) { return "console"; }
void message(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
}

/* An empty configuration database: no table holds a record, no query can be made. */
struct cfg_debug_zone *nCfg_debug_zone;
struct cmf_query *nCfg_query(int table) {
  (void)table;
  return NULL;
}
void *cmf_query_update(struct cmf_query *query) {
  (void)query;
  return NULL;
}
struct cmf_query *cmf_query_create_withdomain(int domain, int table) {
  (void)domain, (void)table;
  return NULL;
}
void cmf_query_free(struct cmf_query *query) { (void)query; }
void *cmf_query_do_table_find(struct cmf_query *query, int flags, const char *name, int mode) {
  (void)query, (void)flags, (void)name, (void)mode;
  return NULL;
}
void *cmf_query_table_head(struct cmf_query *query) {
  (void)query;
  return NULL;
}
void *cmf_query_get_next(struct cmf_query *query) {
  (void)query;
  return NULL;
}

/* Random bytes from the kernel; time stands still. */
int get_rnd_bytes(unsigned char *buffer, int length) {
  return getrandom(buffer, (size_t)length, 0) == length ? 0 : -1;
}
unsigned long get_current_jiffies(void) { return 0; }

/* No image library: every image is refused. */
int strip_cc_trailer(const char *image, const char *trailer_path, int *length) {
  (void)image, (void)trailer_path, (void)length;
  return -1;
}
int cc_check_cc_upgrade(const char *image, const char *trailer_path, int length) {
  (void)image, (void)trailer_path, (void)length;
  return -2;
}
int cc_check_file(const char *path, const char *signature_path, int option, struct rsa_st *key) {
  (void)path, (void)signature_path, (void)option, (void)key;
  return -1;
}

/* No interfaces, and no shutdown. */
int if_list_all_dev(if_dev_callback callback, void *unused) {
  (void)callback, (void)unused;
  return 0;
}
int if_up(const char *name) {
  (void)name;
  return -1;
}
int if_down(const char *name) {
  (void)name;
  return -1;
}
int sys_shutdown(void) { return -1; }

/* Host effects: the root, the key phrase; everything that would touch the machine is refused. */
const char *host_root(void) { return root; }
int host_random_ioctl(int fd, unsigned long command, void *arg) {
  (void)fd, (void)command, (void)arg;
  errno = ENOTTY;
  return -1;
}
int host_reboot(int command) {
  (void)command;
  errno = EPERM;
  return -1;
}
int host_iopl(int level) {
  (void)level;
  errno = EPERM;
  return -1;
}
void host_outb(unsigned char value, unsigned short port) { (void)value, (void)port; }
int host_system(const char *command) {
  (void)command;
  return -1;
}
unsigned int host_sleep(unsigned int seconds) { return seconds; }
int host_key_phrase(unsigned char phrase[FIPS_KEY_PHRASE_SIZE]) {
  memcpy(phrase, key_phrase, FIPS_KEY_PHRASE_SIZE);
  return 0;
}

/* Makes ROOT/data/etc and ROOT/data/config with one file in it. */
static int make_root(const char *dir) {
  const char *dirs[] = {"", "/data", "/data/etc", "/data/config"};
  char path[sizeof root + 32];
  for (size_t i = 0; i < sizeof dirs / sizeof dirs[0]; ++i) {
    snprintf(path, sizeof path, "%s%s", dir, dirs[i]);
    if (mkdir(path, 0700) != 0) return -1;
  }
  snprintf(path, sizeof path, "%s/data/config/system.conf", dir);
  FILE *file = fopen(path, "w");
  if (file == NULL) return -1;
  int written = fputs("config system global\nend\n", file) >= 0;
  return fclose(file) == 0 && written ? 0 : -1;
}

int main(int argc, char **argv) {
  if (argc != 2 || strlen(argv[1]) >= sizeof root) {
    fprintf(stderr, "usage: %s NEW-ROOT-DIRECTORY\n", argv[0]);
    return 2;
  }
  strcpy(root, argv[1]);
  if (getrandom(key_phrase, sizeof key_phrase, 0) != (ssize_t)sizeof key_phrase || make_root(root) != 0) {
    perror(root);
    return 1;
  }

  int sealed = fips_hash_vpn_cfg(0) == 0 && fips_check_vpn_cfg(0) == 1;
  puts(sealed ? "configuration sealed and checked" : "configuration seal failed");

  unsigned char field[16] = "a secret";
  char text[64], decoded[sizeof field + 1];
  int round_trip = fips_encode(field, sizeof field, text, sizeof text, 7) > 0 &&
                   fips_decode(text, decoded, sizeof field) == 0 && strcmp(decoded, "a secret") == 0;
  explicit_bzero(decoded, sizeof decoded);
  puts(round_trip ? "secret encoded and decoded" : "secret did not round-trip");
  explicit_bzero(key_phrase, sizeof key_phrase);
  return sealed && round_trip ? 0 : 1;
}
