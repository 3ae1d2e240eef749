#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A making of a unit stopped at any point (init --force or init killed at a call, or a
# call of it failing) leaves a directory that the next init --force takes: a whole unit
# comes of it, and until then the directory says it is unfinished. The guard stays: a
# directory with a foreign entry is never emptied, mark or not. A random source that
# fails is an error of init, not an endless retry.
#   unit_recreation_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
mark=.unfinished-unit

# The unit in $unit is whole: its entries, no mark, its state and its signed images.
whole() {  # whole WHAT
  local entries
  entries=$(find "$unit" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
  [ "$entries" = "data dev sim tmp " ] || die "$1: entries $entries"
  { run status >/dev/null 2>&1 && run check-firmware >/dev/null 2>&1; } || die "$1: the unit does not work"
}

# The next init --force makes a whole unit of what the stopped one left.
recovers() {  # recovers WHAT
  [ "$(status_of run init --force)" = 0 ] || die "$1, then init --force: $(cat "$work/err")"
  whole "$1, then init --force"
}

run init >/dev/null
save_unit template
fresh() { restore_unit template; }

# Stopped by a kill at each call that changes or lists the directory, or by the failure
# of one: init --force over a unit, and init into a new directory. A quick run stops it at
# every fourth call of each kind.
plan=(
  "unlinkat signal=SIGKILL" "getdents64 signal=SIGKILL" "mkdirat signal=SIGKILL" "openat signal=SIGKILL"
  "write signal=SIGKILL" "fchmod signal=SIGKILL" "unlinkat error=EIO" "getdents64 error=EIO"
  "mkdirat error=ENOSPC" "openat error=EACCES" "write error=ENOSPC"
)
for command in "init --force" init; do
  for step in "${plan[@]}"; do
    read -r call how <<<"$step"
    if [ "$command" = init ]; then rm -rf "$unit"; else fresh; fi
    # shellcheck disable=SC2086
    points=$(calls_on_unit "$call" $command | sample 4)
    for n in $points; do
      if [ "$command" = init ]; then rm -rf "$unit"; else fresh; fi
      what="$command with $call $how at call $n"
      # shellcheck disable=SC2086
      status=$(injected "$call" "$how" "$n" $command)
      case $status in
        0) whole "$what (reported success)" ;;
        1) [ "$(grep -c '^fipsctl: ' "$work/err")" = 1 ] || die "$what: one line expected: $(cat "$work/err")" ;;
        137) ;;
        *) die "$what: exit status $status: $(cat "$work/err")" ;;
      esac
      # A unit left unfinished is used by no command until it is made anew.
      if [ -e "$unit/$mark" ] && [ -d "$unit/sim" ]; then
        [ "$(status_of run status)" = 1 ] || die "$what: an unfinished unit was used"
        expect "unfinished unit.*init --force" "$(cat "$work/err")"
      fi
      if [ -d "$unit" ]; then recovers "$what"; fi
    done
  done
done

# The guard holds with the mark: a foreign entry keeps the directory as it is.
fresh
: >"$unit/$mark"
echo mine >"$unit/notes"
[ "$(status_of run init --force)" = 1 ] || die "init --force over a marked unit with a foreign file"
expect "^fipsctl: cannot recreate a unit in .*: notes is no part of a unit$" "$(cat "$work/err")"
{ [ -e "$unit/notes" ] && [ -d "$unit/sim" ] && [ -d "$unit/data" ]; } || die "init --force emptied a directory in use"
# The mark alone is no unit to take: its name as a directory, or a link, is refused too.
mkdir -p "$work/marked/data" && : >"$work/marked/$mark" && echo mine >"$work/marked/notes"
[ "$(status_of "$fipsctl" --root "$work/marked" init --force)" = 1 ] || die "init --force in a marked directory in use"
{ [ -e "$work/marked/notes" ] && [ -d "$work/marked/data" ]; } || die "init --force changed a marked directory in use"
mkdir -p "$work/mark_dir/sim" "$work/mark_dir/$mark"
[ "$(status_of "$fipsctl" --root "$work/mark_dir" init --force)" = 1 ] || die "a directory named as the mark"
[ -d "$work/mark_dir/sim" ] || die "init --force emptied a unit whose mark is a directory"
# A plain init over what a stopped making left says how to take it up.
fresh
: >"$unit/$mark"
rm -rf "$unit/sim"
[ "$(status_of run init)" = 1 ] || die "init over an unfinished unit"
expect "unfinished unit.*init --force" "$(cat "$work/err")"
recovers "init over an unfinished unit"

# A random source that fails ends init with an error, and nothing is left.
rm -rf "$unit"
for how in error=ENOSYS error=EIO retval=0; do
  bound=(timeout 60)
  status=$(status_of traced -e "inject=getrandom:$how" -- init)
  bound=()
  [ "$status" = 1 ] || die "init with getrandom $how: exit status $status"
  expect "^fipsctl: cannot create the unit in .*: cannot draw random bytes" "$(cat "$work/err")"
  [ ! -e "$unit" ] || die "init with getrandom $how left $unit behind"
done
echo "unit recreation passed"
