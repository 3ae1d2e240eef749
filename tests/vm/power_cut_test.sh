#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Power cuts: the guest writes in a loop through the library (enable, the
# token setting, seal-config, seed, reseed, zero, copy) and QEMU is killed at a
# random moment; the next boot of the same disk checks every file the library
# wrote against the last step the guest acknowledged on its console, and goes
# on writing. FIPS_VM_POWER_CUTS sets the number of cuts (20 by default; 200
# or more for the long run).
#   power_cut_test.sh GUEST WORKDIR
# Prints "N power cuts, M files checked, K torn" and fails when K > 0.
set -uo pipefail
GUEST=$1 work=$2
# shellcheck source=tests/vm/vm_lib.sh
. "$(dirname "$0")/vm_lib.sh"
cuts=${FIPS_VM_POWER_CUTS:-20}
# How long after the writing starts a cut may come, at most.
window_ms=${FIPS_VM_CUT_WINDOW_MS:-4000}
mkdir -p "$work"
disk=$work/disk.img
vm_new_disk "$disk"

# The transcript's lines that the guest finished before the cut.
complete_lines() {
  if [ -n "$(tail -c 1 "$1")" ]; then vm_text "$1" | sed '$d'; else vm_text "$1"; fi
}

ack=() done_cuts=0 checked=0 torn=0 failures=0 restarts=0
for ((boot = 0; boot <= cuts; boot++)); do
  log=$work/boot-$boot.log
  args='write'
  [ ${#ack[@]} -gt 0 ] && args=$(IFS=,; echo "write,${ack[*]}")
  while :; do
    outcome=$(vm_boot "$disk" "$log" 180 --cut-after "power-cut: writing" "$window_ms" -- \
      fipsvm.run=fips-vm-power-cut "fipsvm.args=$args")
    # A guest that printed nothing at all never reached its init: the emulator stalled (seen
    # on a heavily loaded machine), before anything of the library ran. The same boot is made
    # again, twice at most in a run.
    { [ "$outcome" = timeout ] && [ ! -s "$log" ] && [ "$restarts" -lt 2 ]; } || break
    restarts=$((restarts + 1))
    echo "boot $boot: the guest printed nothing before the time limit; booting it again"
  done
  if [ "$boot" -gt 0 ]; then
    line=$(complete_lines "$log" | grep -E '^power-cut check: [0-9]+ files checked, [0-9]+ torn$')
    if [ -z "$line" ]; then
      echo "boot $boot: no check (transcript $log)"
      failures=$((failures + 1))
    else
      read -r _ _ files _ _ bad _ <<<"$line"
      checked=$((checked + files)) torn=$((torn + bad))
      [ "$bad" -eq 0 ] || complete_lines "$log" | grep '^power-cut TORN' | sed "s/^/after cut $done_cuts: /"
    fi
  fi
  if [ "$outcome" != cut ]; then
    echo "boot $boot: ended $outcome before it was cut (transcript $log)"
    failures=$((failures + 1))
    break
  fi
  done_cuts=$((done_cuts + 1))
  last=$(complete_lines "$log" | grep -E '^ack [a-z]+ [0-9]+ [0-9]+ -?[0-9]+ ([0-9a-f]{64}|-)$' | tail -n 1)
  [ -n "$last" ] && read -r -a ack <<<"${last#ack }"
  [ "$boot" -lt "$cuts" ] || break
done
# The last cut is checked by the boot after it, which the loop made too.
echo "$((done_cuts - 1)) power cuts, $checked files checked, $torn torn"
[ "$torn" -eq 0 ] && [ "$failures" -eq 0 ] && [ "$done_cuts" -gt "$cuts" ]
