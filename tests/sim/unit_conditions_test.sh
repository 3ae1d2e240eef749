#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A unit in a state a cut or a full or read-only file system leaves: a command refuses
# a damaged unit before it changes anything, reports need no write, and the holder's
# record is a courtesy that neither stops a command nor costs a waiter more than a line;
# a state file that cannot be replaced is named, or its new version beside it.
#   unit_conditions_test.sh FIPSCTL
set -uo pipefail
fipsctl=$(realpath "$1")
keep_going=1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
# A command that hangs (a seed waiting for the token) fails the test instead.
bound=(timeout 20)
run init >/dev/null
run enable >/dev/null
run restart >/dev/null
run seal-config >/dev/null

# The sanitizers' leak check cannot run under ptrace; their other checks stay on.
no_leak_check() { ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$@"; }
# Every file of the unit but the holder's record, with its bytes.
contents() { (cd "$unit" && find . -path ./sim/holder -prune -o -type f -print0 | sort -z | xargs -0 md5sum); }

# --- Empty mode flags (a cut after init): each command refuses and nothing has changed.
save_unit whole
: >"$unit/sim/flags"
before=$(contents)
for command in seed "token-mode 2" "enable --seed-hex 0102" selftest reseed disable "error-mode diagnose"; do
  # shellcheck disable=SC2086 # the command's words
  expect_exit 1 $command
  expect_said_has "sim/flags is damaged"
  [ "$(contents)" = "$before" ] || fail "$command changed the unit before it refused it"
done
restore_unit whole

# --- A holder record of any size is read as a short line: 20 looks at an 8 MiB record
# while the unit is held read at most a few KiB of it.
truncate -s 8M "$unit/sim/holder"
flock "$unit" sleep 1 &
sleep 0.2
no_leak_check strace -f -qq -e trace=read -o "$work/reads" "$fipsctl" --root "$unit" check-config >/dev/null 2>"$work/err" ||
  fail "check-config behind a held unit: $(cat "$work/err")"
wait
read_bytes=$(awk '/^[0-9]+ +read\(/ && $NF ~ /^[0-9]+$/ { sum += $NF } END { print sum + 0 }' "$work/reads")
[ "${read_bytes:-0}" -lt 1000000 ] || fail "a waiter read $read_bytes bytes behind an oversized holder record"
expect "^fipsctl: waiting for the unit: held by another command$" "$(cat "$work/err")"
rm -f "$unit/sim/holder"

# --- What must survive a power cut is on storage before it counts: init syncs the unit
# before it removes its unfinished mark, remove-ssh-keys the directory after the removals.
trace_syncs() { no_leak_check strace -f -qq -y -e trace=fsync,unlink,unlinkat -o "$work/syncs" "$fipsctl" "$@" >/dev/null 2>&1; }
trace_syncs --root "$work/fresh" init || fail "init under strace"
mark_removed=$(grep -n 'unlinkat(.*"\.unfinished-unit"' "$work/syncs" | cut -d: -f1)
flags_synced=$(grep -n 'fsync([0-9]*<[^>]*/sim/flags>' "$work/syncs" | cut -d: -f1)
dir_synced=$(grep -n "fsync([0-9]*<$work/fresh/data/etc>" "$work/syncs" | cut -d: -f1)
if ! { [ -n "$mark_removed" ] && [ -n "$flags_synced" ] && [ -n "$dir_synced" ] &&
  [ "$flags_synced" -lt "$mark_removed" ] && [ "$dir_synced" -lt "$mark_removed" ]; }; then
  fail "init removed its mark before the unit was on storage: $(cat "$work/syncs")"
fi
mkdir -p "$unit/data/etc/ssh" && printf 'ssh-ed25519 AAAA\n' >"$unit/data/etc/ssh/authorized_keys"
trace_syncs --root "$unit" remove-ssh-keys || fail "remove-ssh-keys under strace"
removed=$(grep -n 'unlinkat(.*authorized_keys' "$work/syncs" | cut -d: -f1)
synced=$(grep -n "fsync([0-9]*<$unit/data/etc/ssh>" "$work/syncs" | cut -d: -f1)
if ! { [ -n "$removed" ] && [ -n "$synced" ] && [ "$synced" -gt "$removed" ]; }; then
  fail "remove-ssh-keys did not sync the directory after the removal: $(cat "$work/syncs")"
fi

# --- A state file whose replacement fails: the message names the file that failed, the
# new version beside it for a failed write, the state file itself for a failed rename. Each
# command changes its state file from where its undoing leaves it; the rename failed is the
# first of the new version (the holder's record is renamed into place too).
for case in "sim/flags|fips-cc on|fips-cc off" "sim/interfaces|interfaces down-all|interfaces up-all"; do
  IFS='|' read -r file command undo <<<"$case"
  read -ra change <<<"$command"
  read -ra back <<<"$undo"
  run "${back[@]}" >/dev/null
  no_leak_check strace -f -qq -o /dev/null -P "$unit/$file.new" -e trace=write -e inject=write:error=ENOSPC \
    "$fipsctl" --root "$unit" "${change[@]}" >/dev/null 2>"$work/err" && fail "$command with its write failing succeeded"
  expect "^fipsctl: cannot write $unit/$file.new: No space left on device$" "$(cat "$work/err")"
  no_leak_check strace -f -qq -o "$work/renames" -e trace=renameat "$fipsctl" --root "$unit" "${change[@]}" >/dev/null 2>&1 ||
    fail "$command under strace"
  n=$(grep -n "\"${file#sim/}.new\"" "$work/renames" | head -1 | cut -d: -f1)
  run "${back[@]}" >/dev/null
  if [ -z "$n" ]; then
    fail "$command renamed no new $file into place: $(cat "$work/renames")"
    continue
  fi
  no_leak_check strace -f -qq -o /dev/null -e trace=renameat -e "inject=renameat:error=EIO:when=$n" \
    "$fipsctl" --root "$unit" "${change[@]}" >/dev/null 2>"$work/err" && fail "$command with its rename failing succeeded"
  expect "^fipsctl: cannot write $unit/$file: Input/output error$" "$(cat "$work/err")"
done

# --- A lock file that cannot be made (a file system with no room for it): a look goes on
# without it, a change is refused and nothing is written. Only the making of the lock
# fails (every other open of it: the one for a look finds none).
run status >/dev/null  # the library's first load stores the token mode: a change
rm -f "$unit/sim/flags.lock"
before=$(cat "$unit/sim/flags")
mode=$(sed -n 's/^entropy_token=//p' "$unit/sim/flags")
unlocked() { (cd "$unit/sim" && no_leak_check strace -f -qq -o /dev/null -P flags.lock -e trace=openat \
  -e inject=openat:error=ENOSPC:when=1+2 "$fipsctl" --root "$unit" "$@" >"$work/out" 2>"$work/err"); }
unlocked token-mode "$([ "$mode" = 2 ] && echo 1 || echo 2)" && fail "a change without its lock succeeded"
expect "^fipsctl: cannot lock $unit/sim/flags.lock: No space left on device$" "$(cat "$work/err")"
[ "$(cat "$unit/sim/flags")" = "$before" ] || fail "a change was written without its lock"
unlocked status || fail "a look without the lock: $(cat "$work/err")"

# --- A full and a read-only unit, each in a mount namespace of its own (nothing of the
# machine's is mounted or changed).
if unshare -rm true 2>/dev/null; then
  cp -a "$unit" "$work/ro"
  cat >"$work/inside.sh" <<'EOF'
set -u
fipsctl=$1 work=$2
failed=0
check() {  # check WANT ARGS...: fipsctl ARGS exits WANT
  local want=$1 status
  shift
  timeout 20 "$fipsctl" "$@" >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" != "$want" ]; then
    echo "fipsctl $*: exit $status, expected $want: $(cat "$work/err")"
    failed=1
  fi
}
mkdir "$work/full" && mount -t tmpfs -o size=1m tmpfs "$work/full" && cp -a "$work/ro" "$work/full/unit" || exit 1
# A fresh unit, whose flags have no lock file yet, where no more files can be made.
cp -a "$work/fresh" "$work/full/fresh" || exit 1
dd if=/dev/zero of="$work/full/fill" bs=4k >/dev/null 2>&1
mkdir "$work/inodes" && mount -t tmpfs -o size=1m,nr_inodes=64 tmpfs "$work/inodes" &&
  cp -a "$work/fresh" "$work/inodes/fresh" || exit 1
for i in $(seq 64); do { : >"$work/inodes/f$i"; } 2>/dev/null || break; done
# A full file system: a report that holds the unit runs; the error mode is entered.
check 0 --root "$work/full/unit" check-config
check 0 --root "$work/full/fresh" check-config
check 0 --root "$work/inodes/fresh" check-config
check 0 --root "$work/full/unit" events
# A seal that cannot be written is named as such, never as a tree that cannot be read.
check 1 --root "$work/full/unit" seal-config
grep -qx "fipsctl: cannot seal /data/config: cannot write the seal /data/etc/fips_vpn_cfg_hashs.dat: No space left on device" "$work/err" ||
  { echo "seal-config on a full unit: $(cat "$work/err")"; failed=1; }
timeout 20 "$fipsctl" --root "$work/full/unit" error-mode diagnose "disk full" >"$work/out" 2>"$work/err"
grep -q holder "$work/err" && { echo "error-mode on a full unit: $(cat "$work/err")"; failed=1; }
grep -q "Entering error mode" "$work/out" || { echo "error-mode on a full unit was not entered"; failed=1; }
# A read-only one: the reports answer, whatever changes the unit fails.
mount --bind "$work/ro" "$work/ro" && mount -o remount,bind,ro "$work/ro" || exit 1
for report in status "status --json" check-config events check-firmware "md5 /data/config/system.conf"; do
  # shellcheck disable=SC2086 # the command's words
  check 0 --root "$work/ro" $report
done
check 1 --root "$work/ro" token-mode 2
check 1 --root "$work/ro" seal-config
grep -qx "fipsctl: cannot seal /data/config: cannot write the seal /data/etc/fips_vpn_cfg_hashs.dat: Read-only file system" "$work/err" ||
  { echo "seal-config on a read-only unit: $(cat "$work/err")"; failed=1; }
exit $failed
EOF
  unshare -rm bash "$work/inside.sh" "$fipsctl" "$work" >"$work/inside" 2>&1 || fail "$(cat "$work/inside")"
else
  echo "no mount namespace here: the full and read-only units are not tried"
fi
finish "unit conditions passed"
