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
save_unit enabled
for damage in missing empty; do
  if [ $damage = missing ]; then rm "$unit/data/etc/fips_sys"; else : >"$unit/data/etc/fips_sys"; fi
  [ "$(status_of run restart)" = 1 ] || die "restart without a seed key ($damage): exit 1 expected"
  [ "$(cat "$work/out")" = "unit restarted; FIPS-CC mode on" ] || die "restart ($damage) said: $(cat "$work/out")"
  [ "$(grep -c . "$work/err")" = 1 ] || die "restart ($damage): one line expected: $(cat "$work/err")"
  expect "^fipsctl: restart: .*without its seed key: /data/etc/fips_sys is $damage " "$(cat "$work/err")"
  [ "$(tail -1 "$unit/sim/effects.log")" = restart ] || die "restart ($damage) did not restart"
done
run disable >/dev/null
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
