/* SPDX-License-Identifier: Apache-2.0 */
// The appliance's configuration-database calls, emulated over tables held in
// memory. Every binding of the platform other than the appliance links this
// one emulation; what a binding adds to the calls (records of them, refusals)
// goes through the Binding it defines.
#pragma once

#include <optional>
#include <vector>

#include "platform/config_records.h"

namespace cfg_emulation {

struct Tables {
  std::optional<cfg_sys_global> sys_global;  // the one record of its table, when there is one
  std::vector<cfg_admin> admins;
  std::vector<cfg_interface> interfaces;
};

class Binding {
 public:
  // The tables the calls read.
  virtual Tables &tables() = 0;
  // nCfg_query was asked for the standing query of `table`.
  virtual void standing_query(int table) { (void)table; }
  // cmf_query_create_withdomain has made its query; false refuses it, and the call answers null.
  virtual bool admit(int domain, int table) = 0;
  // cmf_query_free was called.
  virtual void freed() {}

 protected:
  ~Binding() = default;
};

// Each binding defines this, so none links without saying what it adds.
Binding &binding();

// Drops the standing queries and their cursors.
void forget_standing_queries();

}  // namespace cfg_emulation
