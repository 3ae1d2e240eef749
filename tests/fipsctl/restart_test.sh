#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# restart: a restart that fails says so and leaves no half-written state file beside the
# flags, whichever call fails; a unit that comes up in FIPS mode without its seed key is
# restarted but flagged, naming the missing file.
#   restart_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

run init >/dev/null
run enable --dynamic-token >/dev/null

# FIPS mode on: with its key the restart is clean; without it the unit still comes up, and
# the command fails naming the file.
{ [ "$(status_of run restart)" = 0 ] && [ ! -s "$work/err" ]; } || die "restart of a whole unit: $(cat "$work/err")"
# An empty key or one of zeros (a disable cut between its wipe and the removal) is no
# key either, and status says so alike.
save_unit enabled
for damage in "is missing" "is empty" "holds only zeros"; do
  restore_unit enabled
  case $damage in
    "is missing") rm "$unit/data/etc/fips_sys" ;;
    "is empty") : >"$unit/data/etc/fips_sys" ;;
    *) head -c 64 /dev/zero >"$unit/data/etc/fips_sys" ;;
  esac
  [ "$(status_of run restart)" = 1 ] || die "restart without a seed key ($damage): exit 1 expected"
  [ "$(cat "$work/out")" = "unit restarted; FIPS-CC mode on" ] || die "restart ($damage) said: $(cat "$work/out")"
  [ "$(grep -c . "$work/err")" = 1 ] || die "restart ($damage): one line expected: $(cat "$work/err")"
  expect "^fipsctl: restart: .*without its seed key: /data/etc/fips_sys $damage " "$(cat "$work/err")"
  [ "$(tail -1 "$unit/sim/effects.log")" = restart ] || die "restart ($damage) did not restart"
  [ "$(status_of run status --json)" = 0 ] || die "status ($damage): $(cat "$work/err")"
  json '.fips_mode_without_seed_key'
  run status >"$work/text"
  expect "^Seed key: +MISSING: FIPS mode is on without /data/etc/fips_sys" "$(cat "$work/text")"
done
restore_unit enabled

# A log line torn by a crash (the logs are appended without a sync) swallows no record:
# the restart after the error mode starts a line of its own and brings the unit up, and
# the error-mode event logged after a torn event line keeps its time and reason.
run error-mode self-test "a test failed" >/dev/null 2>&1 || true
printf 'interface port1 do' >>"$unit/sim/effects.log"
[ "$(status_of run restart)" = 0 ] || die "restart after a torn effects line: $(cat "$work/err")"
grep -qx "interface port1 do" "$unit/sim/effects.log" || die "the torn line was continued"
[ "$(tail -1 "$unit/sim/effects.log")" = restart ] || die "the restart is not recorded on a line of its own"
# What a command shows of the effects it caused starts after the torn line, not with it.
run token-mode 2 >/dev/null
printf 'interface port2 do' >>"$unit/sim/effects.log"
[ "$(status_of run seed)" = 0 ] || die "seed after a torn effects line: $(cat "$work/err")"
effects=$(grep '^effect: ' "$work/out")
[[ $effects =~ ^effect:\ random-device\ command\ [^$'\n']*\(feed\)[^$'\n']*$ ]] ||
  die "seed showed other effects than its feed: $(cat "$work/out")"
[ "$(status_of run status --json)" = 0 ] || die "status after the restart: $(cat "$work/err")"
json '.error_mode == null'
# A restart whose record the log does not show is no restart: its last write, the record
# ("restart" and its line feed), said done but never made, fails the command.
run error-mode self-test "a test failed" >/dev/null 2>&1 || true
save_unit down
points=$(calls_on_unit write restart)
restore_unit down
last=$(tail -1 <<<"$points")
[ "$(injected write retval=8 "$last" restart)" = 1 ] || die "a restart the log does not show succeeded"
expect_err "fipsctl: restart: the unit still reads as shut down: $unit/sim/effects.log shows no restart after its shutdown"
run restart >/dev/null
printf '2026-01-01T00:00:00Z id=100' >>"$unit/sim/events.log"
run error-mode diagnose "torn before me" >/dev/null 2>&1 || true
[ "$(status_of run status --json)" = 0 ] || die "status after a torn event line: $(cat "$work/err")"
json '.error_mode.event.time != null and (.error_mode.event.text | test("torn before me"))
      and ([.last_events[] | select(.torn)] | length) == 1'
json_style
run events >"$work/text"
expect "^  \(torn line\) 2026-01-01T00:00:00Z id=100$" "$(cat "$work/text")"
run restart >/dev/null
# disable on a unit running in FIPS-CC mode: the mode stays on until the restart, and it says so.
[ "$(status_of run disable)" = 0 ] || die "disable: $(cat "$work/err")"
[ "$(cat "$work/out")" = "FIPS-CC mode disabled; it takes effect when the unit restarts" ] ||
  die "disable said: $(cat "$work/out")"
[ "$(status_of run status --json)" = 0 ] || die "status after disable: $(cat "$work/err")"
json '.fips_cc_mode and (.fips_mode | not)'
[ "$(status_of run restart)" = 0 ] || die "restart with FIPS mode off and no key: $(cat "$work/err")"

# A restart that changes the flags, failed at each call that touches the state files: it
# fails in one line, or has restarted, and no new version of a state file is left behind.
restore_unit enabled && run token-mode 2 >/dev/null
save_unit template
for step in "write ENOSPC" "fsync EIO" "newfstatat EIO" "renameat EIO" "unlinkat EACCES" "openat EACCES" \
  "flock ENOLCK"; do
  read -r call error <<<"$step"
  restore_unit template
  points=$(calls_on_unit "$call" restart)
  for n in $points; do
    restore_unit template
    status=$(injected "$call" "error=$error" "$n" restart)
    what="restart with $call failing ($error) at call $n"
    case $status in
      0) [ "$(tail -1 "$unit/sim/effects.log")" = restart ] || die "$what: success reported, no restart" ;;
      1) [ "$(grep -c '^fipsctl: ' "$work/err")" = 1 ] || die "$what: one line expected: $(cat "$work/err")" ;;
      *) die "$what: exit status $status" ;;
    esac
    left=$(find "$unit/sim" -maxdepth 1 -name '*.new' -printf '%f ')
    [ -z "$left" ] || die "$what left $left: $(cat "$work/err")"
  done
done
echo "restart passed"
