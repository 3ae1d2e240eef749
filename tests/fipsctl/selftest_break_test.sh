#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# selftest --break changes no file of the unit: each break, with and without the error
# mode, leaves every file as it was but the error mode's own (the logs only grow, the
# console, the interfaces), and so does a SIGKILL or a SIGTERM at any file call of the run.
#   selftest_break_test.sh FIPSCTL OPENSSL
set -euo pipefail
fipsctl=$1
openssl=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
tests=(rng firmware config rsa dh)
# Written by every run (the logs) or by the error mode; the logs and the console only grow.
grown=(sim/events.log sim/effects.log sim/messages.log dev/console)
error_mode_own=(sim/interfaces sim/interfaces.lock sim/interfaces.new)
# The unit lock's note of its holder: a killed holder leaves it naming a dead pid, which the
# next command ignores; it is the lock's, not the unit's state.
grown+=(sim/holder sim/holder.new)

# Every entry of a unit but the named ones: its type and mode, and a file's digest.
state_of() {  # state_of DIR EXCLUDED...
  local dir=$1
  shift
  (cd "$dir" && find . -mindepth 1 -printf '%y %m %p\n' && find . -type f -exec sha256sum {} +) |
    grep -vF -f <(printf ' ./%s\n' "$@") | LC_ALL=C sort
}

# The unit in $1 is the template's but for the error mode's files when $2 is "error-mode".
unchanged() {  # unchanged DIR [error-mode] WHAT
  local dir=$1 mode=$2 what=$3 skip=("${grown[@]}") f size
  [ "$mode" = error-mode ] && skip+=("${error_mode_own[@]}")
  [ -f "$work/state.$mode" ] || state_of "$template" "${skip[@]}" >"$work/state.$mode"
  diff "$work/state.$mode" <(state_of "$dir" "${skip[@]}") >"$work/diff" ||
    die "$what changed the unit: $(cat "$work/diff")"
  for f in "${grown[@]}"; do
    [ -e "$template/$f" ] || continue
    size=$(stat -c %s "$template/$f")
    { [ "$(stat -c %s "$dir/$f")" -ge "$size" ] && cmp -s -n "$size" "$template/$f" "$dir/$f"; } ||
      die "$what rewrote $f rather than append to it"
  done
}

# A unit in FIPS-CC mode, so that every test runs, with a key given so that no run waits
# for a key pair; one self-test has passed on it.
run init >/dev/null
run enable --dynamic-token >/dev/null
run restart >/dev/null
run seal-config >/dev/null
"$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$unit/data/etc/pair.pem" 2>/dev/null
key=(--key /data/etc/pair.pem)
[ "$(status_of run selftest "${key[@]}")" = 0 ] || die "the template fails its self-test: $(cat "$work/err")"

save_unit template
template=$work/saved.template
fresh() { restore_unit template; }

# Each break fails its test, says so in one line, and leaves the unit as it was.
for test in "${tests[@]}"; do
  for mode in no-error-mode error-mode; do
    fresh
    opts=(--break "$test")
    [ $mode = no-error-mode ] && opts+=(--no-error-mode)
    [ "$(status_of run selftest "${key[@]}" "${opts[@]}")" = 1 ] || die "${opts[*]}: exit 1 expected"
    expect "^$test +FAIL " "$(cat "$work/out")"
    [ "$(grep -c '^fipsctl: ' "$work/err")" = 1 ] || die "${opts[*]}: one fipsctl: line: $(cat "$work/err")"
    expect "^fipsctl: selftest: $test failed: " "$(cat "$work/err")"
    unchanged "$unit" "$mode" "selftest ${opts[*]}"
    if [ $mode = error-mode ]; then
      [ "$(tail -1 "$unit/sim/effects.log")" = shutdown ] || die "${opts[*]}: no error mode"
    fi
    # Nothing of the break outlives the run: the same unit passes again once restarted.
    run restart >/dev/null
    [ "$(status_of run selftest "${key[@]}")" = 0 ] || die "after selftest ${opts[*]}: $(cat "$work/err")"
  done
done

# A kill or a SIGTERM at any call on the unit's files that opens, writes or removes one, or
# that tests the generator, leaves it as it was. The breaks that once changed a file (rng,
# firmware) are killed at every such call of every kind of run; the others, which never
# did, by SIGKILL with --no-error-mode. A quick run kills at every fourth call of each kind.
calls=(openat2 pwrite64 write unlinkat ioctl)
# The calls of a kind of run, found once for both signals.
declare -A points_of
killed_runs() {  # killed_runs SIGNAL TEST MODE
  local signal=$1 test=$2 mode=$3 opts=(--break "$2") call n status
  [ "$mode" = no-error-mode ] && opts+=(--no-error-mode)
  for call in "${calls[@]}"; do
    if [ -z "${points_of[$test $mode $call]+found}" ]; then
      fresh
      points_of[$test $mode $call]=$(calls_on_unit "$call" selftest "${key[@]}" "${opts[@]}" | sample 4)
    fi
    for n in ${points_of[$test $mode $call]}; do
      fresh
      status=$(injected "$call" "signal=SIG$signal" "$n" selftest "${key[@]}" "${opts[@]}")
      [ "$status" -gt 128 ] || die "SIG$signal at $call call $n of selftest ${opts[*]}: not killed ($status)"
      unchanged "$unit" "$mode" "SIG$signal at $call call $n of selftest ${opts[*]}"
    done
  done
}
for test in rng firmware; do
  for signal in KILL TERM; do
    for mode in no-error-mode error-mode; do killed_runs "$signal" "$test" "$mode"; done
  done
done
for test in config rsa dh; do killed_runs KILL "$test" no-error-mode; done
echo "selftest breaks passed"
