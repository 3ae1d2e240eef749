// The simulated configuration database, loaded from a file in the
// appliance's configuration language.
#pragma once

#include <string>
#include <vector>

#include "platform/config_records.h"

namespace sim {

struct ConfigTables {
  bool has_global = false;
  cfg_sys_global global{};
  std::vector<cfg_admin> admins;
  std::vector<cfg_interface> interfaces;
};

// Parses configuration text; false with "<file>:<line>: <reason>" in `error`.
bool parse_config(const std::string &text, const std::string &file, ConfigTables &tables, std::string &error);
// Loads the unit's database from `file`; a missing file is an empty database.
bool load_config(const std::string &file, std::string &error);
ConfigTables &tables();

void set_error(const std::string &error);
// Points nCfg_debug_zone at the unit's identity record, when it has a serial number.
void load_identity();

}  // namespace sim
