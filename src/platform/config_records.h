// Record layouts shared by the library and every binding of the platform.
// Only the fields the library reads are fixed; each record begins with what
// the library relies on at its start.
#ifndef FIPS_PLATFORM_CONFIG_RECORDS_H
#define FIPS_PLATFORM_CONFIG_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  CFG_TABLE_SYS_GLOBAL = 100,
  CFG_TABLE_ADMIN = 340,
  CFG_TABLE_INTERFACE = 440,
};

#define CFG_NAME_SIZE 36
#define CFG_PASSWORD_SIZE 256
#define CFG_SERIAL_SIZE 32
#define CFG_INTF_FLAG_UP 0x10u

/* Table 100, one record. */
struct cfg_sys_global {
  int32_t dh_params;
};

/* Table 340. */
struct cfg_admin {
  char name[CFG_NAME_SIZE];
  char password[CFG_PASSWORD_SIZE]; /* stored encrypted text, as after "ENC" */
};

/* Table 440: the name comes first, so a record pointer is also the name. */
struct cfg_interface {
  char name[CFG_NAME_SIZE];
  uint32_t flags;
};

/* The device identity record behind nCfg_debug_zone. */
struct cfg_debug_zone {
  char sn_real[CFG_SERIAL_SIZE];
};

/* A system network device, as if_list_all_dev hands it to its callback. */
struct if_dev_record {
  void *reserved0;
  void *reserved1;
  const char *name;
};

#ifdef __cplusplus
}
#endif

#endif
