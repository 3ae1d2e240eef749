# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Shared by the vm tests' drivers: a fresh disk, a boot, and reading the transcript.
# Sourced; GUEST is the directory of the guest (vmlinuz, initramfs.cpio.gz).

vm_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# A fresh ext4 disk image for /data, made without mounting anything.
vm_new_disk() {
  rm -f "$1"
  truncate -s 64M "$1"
  mkfs.ext4 -q -F -L data "$1"
}

# vm_boot DISK LOG LIMIT [boot_guest.sh options] -- WORD...: prints how the boot ended.
vm_boot() {
  local disk=$1 log=$2 limit=$3
  shift 3
  # The shell's own notices of the killed QEMU go beside the transcript.
  "$vm_dir/boot_guest.sh" "$GUEST" "$disk" "$log" "$limit" "$@" 2>>"$log.stderr"
}

# The transcript without the terminal's carriage returns.
vm_text() { tr -d '\r' <"$1"; }

# How a boot that ended by itself ended, from what the guest printed last:
#   port       a reset the kernel did not announce, right after the unmount command
#   reboot(2)  the kernel's own restart ("reboot: Restarting system")
#   power-off  the guest's init powered off ("reboot: Power down")
#   timeout    the guest still ran at the time limit
#   other      anything else (a panic, a reset from elsewhere)
vm_ending() {
  local outcome=$1 log=$2 last
  if [ "$outcome" != exited ]; then echo "$outcome"; return; fi
  last=$(vm_text "$log" | grep -v '^[[:space:]]*$' | tail -n 1)
  case $last in
    *"reboot: Restarting system"*) echo "reboot(2)" ;;
    *"reboot: Power down"*) echo power-off ;;
    "smit: /data unmounted") echo port ;;
    *) echo other ;;
  esac
}

vm_failures=0
# vm_expect NAME EXPECTED GOT
vm_expect() {
  if [ "$2" = "$3" ]; then
    echo "ok $1: $3"
  else
    echo "FAIL $1: expected $2, got $3"
    vm_failures=$((vm_failures + 1))
  fi
}
