#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Boots the vm tests' guest once and prints how the boot ended, one word:
#   exited   QEMU ended by itself: the guest powered off or reset (-no-reboot)
#   timeout  the guest still ran at the time limit and was killed
#   cut      killed on purpose, a power cut (--cut-after)
#
#   boot_guest.sh GUEST DISK LOG LIMIT [--cut-after TEXT MAXMS] [--interactive] [-- WORD...]
# (LOG and LIMIT are not used with --interactive.)
# GUEST holds vmlinuz and initramfs.cpio.gz; DISK is the raw image of /data;
# the serial console, the guest's only output, is written to LOG; WORDs go on
# the kernel command line (fipsvm.run=PROGRAM, fipsvm.args=A,B, fipsvm.shell=1).
# --cut-after kills QEMU at a random moment up to MAXMS ms after TEXT first
# appears in LOG. --interactive puts the serial console on this terminal.
# The guest has no network device, no device of this machine and no file of it
# but DISK. Acceleration: FIPS_VM_ACCEL (kvm or tcg), or KVM where a short
# probe boots with it, else none.
set -euo pipefail

guest=$1 disk=$2 log=$3 limit=$4
shift 4
cut_text='' cut_ms='' interactive=''
while [ $# -gt 0 ]; do
  case $1 in
    --cut-after) cut_text=$2 cut_ms=$3; shift 3 ;;
    --interactive) interactive=1; shift ;;
    --) shift; break ;;
    *) echo "boot_guest.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

watchdog=
trap '[ -n "$watchdog" ] && kill "$watchdog" 2>/dev/null' EXIT

qemu() {  # qemu ACCEL DISK LOG WORD...: runs QEMU in the background, its pid in $qemu_pid
  local accel=$1 image=$2 transcript=$3
  shift 3
  local machine=(-accel "$accel" -machine pc -m 512 -smp 1
    -nodefaults -no-user-config -display none -no-reboot -nic none
    -kernel "$guest/vmlinuz" -initrd "$guest/initramfs.cpio.gz"
    -append "console=ttyS0 quiet panic=-1 $*"
    -drive "file=$image,format=raw,if=virtio,cache=writeback")
  if [ -n "$interactive" ]; then
    # The serial console on this terminal (Ctrl-A X ends QEMU), in the foreground.
    qemu-system-x86_64 "${machine[@]}" -serial mon:stdio
    qemu_pid=
    return
  fi
  qemu-system-x86_64 "${machine[@]}" -serial "file:$transcript" </dev/null >>"$transcript.qemu" 2>&1 &
  qemu_pid=$!
  # A watchdog apart from this script ends QEMU a little past the limit, should
  # this script itself end first (and only QEMU, should its pid be another's by
  # then); it goes when the boot ends.
  (
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep $((limit + 30)) &
    nap=$!
    wait "$nap"
    [ "$(cat "/proc/$qemu_pid/comm")" = qemu-system-x86 ] && kill -KILL "$qemu_pid"
  ) </dev/null >/dev/null 2>&1 &
  watchdog=$!
}

# Collects QEMU once it has ended, and its watchdog with it.
reap() {
  wait "$qemu_pid" 2>/dev/null || true
  kill "$watchdog" 2>/dev/null || true
  watchdog=
}

# Waits for QEMU; "exited" when it ends within `limit` seconds, else kills it: "timeout".
wait_qemu() {
  local limit=$1 ticks=0
  while kill -0 "$qemu_pid" 2>/dev/null; do
    if [ "$ticks" -ge $((limit * 10)) ]; then
      kill -KILL "$qemu_pid" 2>/dev/null || true
      reap
      echo timeout
      return
    fi
    sleep 0.1
    ticks=$((ticks + 1))
  done
  reap
  echo exited
}

accel() {
  if [ -n "${FIPS_VM_ACCEL:-}" ]; then echo "$FIPS_VM_ACCEL"; return; fi
  local cache=$guest/accel
  (
    flock 9
    if [ ! -s "$cache" ]; then
      local found=tcg probe=$guest/probe
      if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
        rm -f "$probe.log" "$probe.log.qemu"
        truncate -s 1M "$probe.img"
        # A guest that gets as far as its init within a few seconds shows KVM works.
        interactive='' limit=15 qemu kvm "$probe.img" "$probe.log"
        [ "$(wait_qemu 15)" = exited ] && grep -q '^fipsvm:' "$probe.log" && found=kvm
        rm -f "$probe.img"
      fi
      echo "$found" >"$cache"
    fi
  ) 9>"$guest/accel.lock"
  cat "$cache"
}

mode=$(accel)
if [ -n "$interactive" ]; then
  qemu "$mode" "$disk" "$log" "$@"
  exit 0
fi
: >"$log"
: >"$log.qemu"
qemu "$mode" "$disk" "$log" "$@"
if [ -z "$cut_text" ]; then
  wait_qemu "$limit"
  exit 0
fi
for ((ticks = 0; ticks < limit * 20; ticks++)); do
  grep -qF -- "$cut_text" "$log" && break
  kill -0 "$qemu_pid" 2>/dev/null || break
  sleep 0.05
done
if ! kill -0 "$qemu_pid" 2>/dev/null; then
  reap
  echo exited
  exit 0
fi
if ! grep -qF -- "$cut_text" "$log"; then
  kill -KILL "$qemu_pid" 2>/dev/null || true
  reap
  echo timeout
  exit 0
fi
sleep "$(awk -v ms=$((RANDOM % (cut_ms + 1))) 'BEGIN { printf "%.3f", ms / 1000 }')"
kill -KILL "$qemu_pid" 2>/dev/null || true
reap
echo cut
