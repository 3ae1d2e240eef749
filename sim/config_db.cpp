// SPDX-License-Identifier: Apache-2.0
// The simulator's configuration database: the tables loaded from the unit's
// file, under the shared emulation of the database calls.
#include <cerrno>

#include "sim/config_db.h"
#include "sim/config_emulation.h"
#include "sim/in_unit.h"
#include "sim/sim.h"

namespace sim {

ConfigTables &tables() {
  static ConfigTables t;
  return t;
}

bool load_config(const std::string &relative, std::string &error) {
  tables() = ConfigTables{};
  const std::string file = unit_path(relative);
  std::string text;
  if (!read_own_file(relative, text)) {
    if (errno == ENOENT) return true;
    // An empty database here would have the interface commands report success
    // with every interface still up.
    error = "cannot read the configuration " + file + ": " + reason(errno);
    return false;
  }
  ConfigTables loaded;
  if (!parse_config(text, file, loaded, error)) return false;
  tables() = std::move(loaded);
  return true;
}

}  // namespace sim

namespace cfg_emulation {

Binding &binding() {
  // The unit has the default domain only.
  struct Simulator final : Binding {
    Tables &tables() override { return sim::tables(); }
    bool admit(int domain, int) override { return domain == 0; }
  };
  static Simulator simulator;
  return simulator;
}

}  // namespace cfg_emulation
