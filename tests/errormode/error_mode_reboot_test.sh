#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fipsctl's error-mode and reboot commands on a fresh simulated unit: each
# command ends (the simulator ends the error mode's wait, the reboot exits 0)
# and the unit records the effects in order.
#   error_mode_reboot_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
bound=(timeout 30)
# Each command succeeds, given a key for what waits for one.
printf 'y' >"$work/key"
succeeds() { expect_exit 0 "$@" <"$work/key"; }
in_order() {  # in_order WHAT TEXT PIECES...: each of the pieces in the text, in this order
  local what=$1 text=$2 rest=$2 piece
  shift 2
  for piece in "$@"; do
    [[ $rest == *"$piece"* ]] || die "$what: \"$piece\" missing or out of order in:"$'\n'"$text"
    rest=${rest#*"$piece"}
  done
}

succeeds init

succeeds error-mode -3 "init PRNG"
effects=$(cat "$unit/sim/effects.log")
in_order effects "$effects" "interface port1 down" "interface port2 down" "interface port3 down" \
  "interface port4 down" "shutdown"
[[ $effects != *"interface lo"* ]] || die "the loopback was changed:"$'\n'"$effects"
in_order events "$(cat "$unit/sim/events.log")" \
  "id=10000040 level=0 category=system Entering FIPS Error Mode[self-test]: init PRNG"
in_order console "$(cat "$unit/dev/console")" "Entering FIPS Error Mode due to failures: self-test:init PRNG" \
  "You must power cycle the unit to recover."
succeeds status
in_order status "$(cat "$work/out")" "Interfaces: port1 down port2 down port3 down port4 down"

: >"$unit/sim/effects.log"
succeeds reboot --confirm "Press any key to reboot: "
in_order reboot "$(cat "$unit/sim/effects.log")" "reboot 0x89abcdef" "command /bin/smit umount" "iopl 3" \
  "outb 0x2 port 0xcf9" "outb 0x6 port 0xcf9" "outb 0x2 port 0xcf9" "outb 0xe port 0xcf9" "reboot 0x1234567"
in_order console "$(cat "$unit/dev/console")" $'Press any key to reboot: \n' "The system is going reboot NOW !!"
echo "error mode and reboot passed"
