/* SPDX-License-Identifier: Apache-2.0 */
// The simulated configuration database, loaded from a file in the
// appliance's configuration language.
#pragma once

#include <string>

#include "sim/config_emulation.h"

namespace sim {

using ConfigTables = cfg_emulation::Tables;

// Parses configuration text; false with "<file>:<line>: <reason>" in `error`.
bool parse_config(const std::string &text, const std::string &file, ConfigTables &tables, std::string &error);
// Loads the unit's database from its file `relative` ("sim/config.conf"); a
// missing file is an empty database, one that cannot be read an error naming it.
bool load_config(const std::string &relative, std::string &error);
ConfigTables &tables();

// Points nCfg_debug_zone at the unit's identity record, when it has a serial
// number; false with `error` set when its file is there but cannot be read.
bool load_identity(std::string &error);

}  // namespace sim
