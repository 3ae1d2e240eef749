#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A seal ended by SIGINT or SIGTERM leaves nothing beside the seal: the tool removes the
# new seal it was writing. One ended by SIGKILL cannot, and the next seal removes what it
# left. The signal comes at the first read of a file of the tree, once the new seal is
# made and before it is renamed into place.
#   seal_interruption_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

new_versions() { find "$unit/data/etc" -maxdepth 1 -name '.fips_vpn_cfg_hashs.dat.*' -printf '%f '; }
interrupted() {  # interrupted SIGNAL: the exit status of a seal that SIGNAL ends
  status_of traced -P "$unit/data/config/system.conf" -e trace=read -e "inject=read:signal=$1:when=1" -- seal-config
}

new_unit
expect_exit 0 seal-config
seal=$(hex_of "$unit/data/etc/fips_vpn_cfg_hashs.dat")
printf '# changed\n' >>"$unit/data/config/system.conf"
for signal in INT:130 TERM:143; do
  status=$(interrupted "SIG${signal%:*}")
  [ "$status" = "${signal#*:}" ] || fail "a seal ended by SIG${signal%:*}: exit $status: $(cat "$work/err")"
  [ -z "$(new_versions)" ] || fail "a seal ended by SIG${signal%:*} left $(new_versions)"
  [ "$(hex_of "$unit/data/etc/fips_vpn_cfg_hashs.dat")" = "$seal" ] || fail "SIG${signal%:*} changed the seal"
done

status=$(interrupted SIGKILL)
[ "$status" = 137 ] || fail "a seal ended by SIGKILL: exit $status"
[ -n "$(new_versions)" ] || fail "strace did not stop the seal with its new version made"
expect_exit 0 seal-config
[ -z "$(new_versions)" ] || fail "the next seal left $(new_versions)"
expect_exit 0 fips-cc on
expect_reply 0 'matches' check-config
finish "seal interruptions: ok"
