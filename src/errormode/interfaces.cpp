// SPDX-License-Identifier: Apache-2.0
// Taking the network interfaces down and bringing them back.
#include <cstring>

#include "fips/errormode.h"
#include "platform/appliance.h"

namespace {

constexpr int kInterfaceEventId = 10000041;
constexpr const char *kLoopback = "lo";
constexpr const char *kDownText = "Bring interfaces down.";
constexpr const char *kRestoreText = "Restore interfaces status.";

bool is_loopback(const char *name) noexcept { return std::strcmp(name, kLoopback) == 0; }

void bring_down_intf(if_dev_record *record) noexcept {
  if (record == nullptr || record->name == nullptr || is_loopback(record->name)) return;
  if_down(record->name);
}

void bring_up_intf(if_dev_record *record) noexcept {
  if (record == nullptr || record->name == nullptr || is_loopback(record->name)) return;
  if_up(record->name);
}

// Logged before anything changes, so the action is on record even when the
// table is empty.
void log_interfaces_event(const char *text) noexcept {
  const char *origin = get_login_from();
  const char *user = get_user4log();
  log_admin_event(kInterfaceEventId, 1, 6, user, origin, 28, 1, text);
}

// The configured interfaces in table order. The standing query is asked for
// afresh at each step, as the database expects; it is never ours to free.
template <typename Visit>
void for_each_configured(Visit visit) noexcept {
  for (void *record = cmf_query_table_head(nCfg_query(CFG_TABLE_INTERFACE)); record != nullptr;
       record = cmf_query_get_next(nCfg_query(CFG_TABLE_INTERFACE))) {
    visit(*static_cast<const cfg_interface *>(record));
  }
}

}  // namespace

extern "C" void fips_bring_interfaces_down_by_system(void) noexcept {
  if_list_all_dev(bring_down_intf, nullptr);
}

extern "C" void fips_bring_interfaces_up_by_system(void) noexcept { if_list_all_dev(bring_up_intf, nullptr); }

extern "C" void fips_bring_interfaces_down(void) noexcept {
  log_interfaces_event(kDownText);
  // Every configured interface, the loopback included.
  for_each_configured([](const cfg_interface &intf) { if_down(intf.name); });
}

extern "C" void fips_restore_interfaces(void) noexcept {
  log_interfaces_event(kRestoreText);
  for_each_configured([](const cfg_interface &intf) {
    if ((intf.flags & CFG_INTF_FLAG_UP) != 0) if_up(intf.name);
  });
}
