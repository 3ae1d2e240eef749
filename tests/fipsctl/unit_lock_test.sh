#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The unit's lock as a waiting command meets it: a copy waits behind the holder; a
# waiter whose unit directory was replaced meanwhile takes the new directory's lock
# rather than go on beside its holder; a killed holder's record is never named.
# The holder here is flock(1) on the unit's directory, as a command holds it.
#   unit_lock_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
run init >/dev/null
source_file=/data/config/system.conf
unknown_holder='fipsctl: waiting for the unit: held by another command'

# until_true TRIES TEST...: runs TEST every 50 ms until it passes; false when it never does.
until_true() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# --- copy waits for the holder: it must not write beside disable's zeroization. Each
# waiter below is stopped after 2 s, time enough to say that it waits.
status=0
flock -o "$unit" timeout 2 "$fipsctl" --root "$unit" copy "$source_file" /data/config/copied.conf \
  >/dev/null 2>"$work/err" || status=$?
[ "$status" = 124 ] || die "copy behind a held unit: exit $status, not stopped while it waited: $(cat "$work/err")"
[ ! -e "$unit/data/config/copied.conf" ] || die "copy wrote while another command held the unit"
[ "$(cat "$work/err")" = "$unknown_holder" ] || die "the waiting copy said: $(cat "$work/err")"
run copy "$source_file" /data/config/copied.conf >/dev/null || die "copy on a free unit"
cmp -s "$unit$source_file" "$unit/data/config/copied.conf" || die "the copy differs from its source"

# --- The unit directory renamed away and made anew while a copy waits on its lock, the new
# one held at once by another command: the copy waits for that holder too, then copies in
# the new directory. The new holder looks for the copy's file after a second.
rm -f "$unit/data/config/copied.conf"
save_unit fresh
# shellcheck disable=SC2016 # the inner shell expands its own words
flock -o "$unit" bash -c '
  fipsctl=$1 unit=$2 work=$3
  "$fipsctl" --root "$unit" copy /data/config/system.conf /data/config/copied.conf \
    >/dev/null 2>"$work/waiter.err" &
  for _ in $(seq 200); do [ -s "$work/waiter.err" ] && break; sleep 0.05; done
  [ -s "$work/waiter.err" ] || exit 1
  mv "$unit" "$unit.old" && cp -a "$work/saved.fresh" "$unit"
  flock -o "$unit" bash -c "touch \"\$1/new.held\"; sleep 1
    if [ -e \"\$2/data/config/copied.conf\" ]; then echo beside; else echo alone; fi >\"\$1/new.verdict\"" \
    _ "$work" "$unit" &
  for _ in $(seq 200); do [ -e "$work/new.held" ] && break; sleep 0.05; done
' _ "$fipsctl" "$unit" "$work" || die "the copy never said it waits for the old directory"
[ -e "$work/new.held" ] || die "the new directory's holder never took it"
until_true 200 test -s "$work/new.verdict" || die "the new directory's holder never finished"
[ "$(cat "$work/new.verdict")" = alone ] || die "the waiter copied beside the new directory's holder"
until_true 200 test -e "$unit/data/config/copied.conf" || die "the waiter never copied in the new directory"
[ ! -e "$unit.old/data/config/copied.conf" ] || die "the waiter copied in the directory renamed away"
[ "$(cat "$work/waiter.err")" = "$unknown_holder" ] || die "the waiter said: $(cat "$work/waiter.err")"
rm -rf "$unit.old"

# --- A holder killed at once leaves its record; a command waiting behind the next holder,
# which writes none, names no one rather than the dead process.
run token-mode 4 >/dev/null # a seed then waits for the token, holding the unit
"$fipsctl" --root "$unit" seed >/dev/null 2>&1 &
seeder=$!
until_true 100 grep -qsx "$seeder seed" "$unit/sim/holder" || die "the seed is not recorded as the holder"
kill -KILL "$seeder"
{ wait "$seeder"; } 2>/dev/null || true
[ "$(cat "$unit/sim/holder")" = "$seeder seed" ] || die "the killed seed's record is not there to be read"
status=0
flock -o "$unit" timeout 2 "$fipsctl" --root "$unit" token-mode 1 >/dev/null 2>"$work/err" || status=$?
[ "$status" = 124 ] || die "token-mode behind a held unit: exit $status: $(cat "$work/err")"
[ "$(cat "$work/err")" = "$unknown_holder" ] || die "the waiter behind a killed holder's record said: $(cat "$work/err")"
echo "unit lock: all checks passed"
