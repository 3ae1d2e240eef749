#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The host effects for real: libfips with libfips-host in the guest.
#   host_effects_test.sh GUEST WORKDIR
# Three boots, each on a fresh disk, each with its expected ending and lines
# written down before it runs:
#   checks   the effects that leave the guest running (the guest program's own checks),
#            and the error mode's lines on the guest's real console
#   reboot   fips_do_reboot resets the guest through the port, after the unmount command
#   restart  reboot(2) alone, which the same reading must tell from the port
set -uo pipefail
GUEST=$1 work=$2
# shellcheck source=tests/vm/vm_lib.sh
. "$(dirname "$0")/vm_lib.sh"
mkdir -p "$work"
disk=$work/disk.img

# checks: every check passes, the guest powers off by itself, and the console
# shows the error mode's block exactly.
vm_new_disk "$disk"
outcome=$(vm_boot "$disk" "$work/checks.log" 300 -- fipsvm.run=fips-vm-effects fipsvm.args=checks)
vm_expect "checks boot ends" power-off "$(vm_ending "$outcome" "$work/checks.log")"
vm_expect "guest checks" "0 failed" "$(vm_text "$work/checks.log" | sed -n 's/^checks: [0-9]* passed, \([0-9]* failed\)$/\1/p')"
vm_expect "guest program's status" "fipsvm: exit 0" "$(vm_text "$work/checks.log" | grep '^fipsvm: exit')"
# The lines as they stand on the console, joined with "|".
expected_console="|Entering FIPS Error Mode due to failures: self-test:vm console check||You must power cycle the unit to recover.|Shutting down, please stand by..."
vm_expect "error mode on the console" "$expected_console" \
  "$(vm_text "$work/checks.log" | grep -B1 -A3 '^Entering FIPS Error Mode due to failures' | paste -sd '|')"
vm_text "$work/checks.log" | grep '^check FAIL'

# reboot: a reset the kernel never announced, right after the unmount
# command, which put the file written just before it on the disk.
vm_new_disk "$disk"
outcome=$(vm_boot "$disk" "$work/reboot.log" 120 -- fipsvm.run=fips-vm-effects fipsvm.args=reboot)
vm_expect "fips_do_reboot resets by" port "$(vm_ending "$outcome" "$work/reboot.log")"
vm_expect "reboot announced on the console" "The system is going reboot NOW !!" \
  "$(vm_text "$work/reboot.log" | grep -o 'The system is going reboot NOW !!')"
vm_expect "file written before the reset" "before the reset" "$(debugfs -R 'cat /marker' "$disk" 2>/dev/null)"
# A file system still mounted at the reset leaves its journal to recover.
vm_expect "disk unmounted before the reset" "no journal to recover" \
  "$(dumpe2fs -h "$disk" 2>/dev/null | grep -q '^Filesystem features:.*needs_recovery' && echo "a journal to recover" || echo "no journal to recover")"
vm_expect "disk consistent" 0 "$(e2fsck -fn "$disk" >/dev/null 2>&1; echo $?)"

# restart: the kernel's own restart is told apart.
vm_new_disk "$disk"
outcome=$(vm_boot "$disk" "$work/restart.log" 120 -- fipsvm.run=fips-vm-effects fipsvm.args=restart)
vm_expect "reboot(2) resets by" "reboot(2)" "$(vm_ending "$outcome" "$work/restart.log")"

if [ "$vm_failures" -ne 0 ]; then
  echo "$vm_failures failed; transcripts in $work"
  exit 1
fi
