#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What the frame decides before a command runs: --json only where a command has a
# JSON form, a unit shut down by the error mode refusing what would use it, one
# changing command at a time on a unit (and who holds it), standard output that
# cannot be set aside or put back failing the command.
#   frame_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "$0")/../support/session.sh"
# The unit's files and their contents, to show that a refused command left it as it was.
snapshot() { (cd "$unit" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
# expect_refusal STATUS LINE ARGS...: expect_line, and nothing on standard output.
expect_refusal() {
  expect_line "$@"
  [ ! -s "$work/out" ] || die "${*:3}: printed $(cat "$work/out")"
}

run init >/dev/null
printf 'abcdefghij%.0s' $(seq 100) >"$unit/data/etc/samples"

# --- Messages the parser could not give.
expect_refusal 2 "fipsctl: error-mode: reason: bogus is not diagnose, self-test, configure-file or a number (see fipsctl help error-mode)" \
  error-mode bogus
expect_refusal 2 "fipsctl: --version takes no command or argument (see fipsctl --help)" --version extra
expect_refusal 2 "fipsctl: --version takes no command or argument (see fipsctl --help)" status --version
{ [ "$(status_of run --version)" = 0 ] && expect '^fipsctl [0-9.]+ \(libfips [0-9]+\.[0-9]+\.[0-9]+\)$' "$(cat "$work/out")"; } || die "--version alone"
# A usage error that a command finds itself points at its help, as the parser's do.
expect_refusal 2 "fipsctl: assess-entropy needs a file of samples (see fipsctl help assess-entropy)" assess-entropy
expect_refusal 2 "fipsctl: collect-entropy: a restart data set holds at most 2000000 samples, the most the SP 800-90B tracks assess (see fipsctl help collect-entropy)" \
  collect-entropy --restarts 1000 --per-restart 16777216 --out /data/etc/set

# --- The help: one short line per command (completion too), the rest in help COMMAND,
# which is COMMAND --help word for word.
"$fipsctl" --help >"$work/help"
! grep -n '.\{81\}' "$work/help" || die "fipsctl --help has lines over 80 columns"
grep -q '^  completion  ' "$work/help" || die "fipsctl --help does not list completion"
while read -r command _; do
  cmp -s <("$fipsctl" help "$command") <("$fipsctl" "$command" --help) ||
    die "help $command differs from $command --help: $(diff <("$fipsctl" help "$command") <("$fipsctl" "$command" --help))"
done < <(awk '/^Subcommands:/ { on = 1; next } on && /^$/ { exit } on' "$work/help")

# --- --json where a command has no JSON form is a usage error, before the command does anything.
before=$(snapshot)
for command in "token-mode 1" "restart" "rng-test" "check-firmware" "disable" "fips-cc on" "seed" "help"; do
  name=${command%% *}
  for args in "$command --json" "--json $command"; do
    # shellcheck disable=SC2086 # the words of the command
    expect_refusal 2 "fipsctl: $name: --json is not supported (see fipsctl help $name)" $args
  done
done
# read-entropy's JSON form is its own --json after --assess.
expect_refusal 2 "fipsctl: read-entropy: --json is not supported (see fipsctl help read-entropy)" \
  --json read-entropy 4 --assess
[ "$(snapshot)" = "$before" ] || die "a refused --json changed the unit"
# The commands with a JSON form print one object, the option before or after the command.
for command in "status" "events --last 2" "md5 /data/config/system.conf" "seal-config" "check-config" \
  "assess-entropy /data/etc/samples" "selftest --no-error-mode"; do
  # shellcheck disable=SC2086
  status_of run --json $command >/dev/null
  json 'type == "object"'
done

# --- A shut-down unit refuses what changes it or uses its keys, devices, console or token.
run error-mode self-test "a test failed" >/dev/null
before=$(snapshot)
for command in "seed" "reseed" "test-prng" "enable" "disable" "token-mode 1" "fips-cc on" "console hello" \
  "interfaces restore" "error-mode diagnose" "reboot" "seal-config" "check-config" "encode --iv 1 secret" \
  "decode AQAAAA==" "copy /data/etc/samples /data/etc/copy" "zero /data/etc/samples" "zero-dir /data/etc" \
  "remove-ssh-keys" "selftest" "rng-test" "read-entropy 4" "rng-fail on" "disable-rbg-tests" "sign-image" \
  "check-image /data/etc/samples" "stack"; do
  # shellcheck disable=SC2086
  expect_refusal 1 "fipsctl: ${command%% *}: the unit is shut down after the error mode: run fipsctl restart first" \
    $command
done
[ "$(snapshot)" = "$before" ] || die "a refused command changed the shut-down unit"
# What only reports or reads a file still works.
for command in "status" "events" "help" "completion bash" "md5 /data/etc/samples" "rct /data/etc/samples" \
  "lookahead /data/config/system.conf" "lookahead-v53 /data/config/system.conf" "check-firmware" \
  "assess-entropy /data/etc/samples"; do
  # shellcheck disable=SC2086
  [ "$(status_of run $command)" = 0 ] || die "$command on a shut-down unit: $(cat "$work/err")"
done
[ "$(status_of run restart)" = 0 ] || die "restart: $(cat "$work/err")"
[ "$(status_of run seed)" = 0 ] || die "seed after the restart: $(cat "$work/err")"

# --- init --force still replaces a shut-down unit.
run error-mode self-test >/dev/null
{ [ "$(status_of run init --force)" = 0 ] && expect '^recreated' "$(cat "$work/out")"; } || die "init --force"

# --- Eight inits at once on a new directory: one makes the unit, the others say it is there.
fresh=$work/new/deep/unit
for i in 1 2 3 4 5 6 7 8; do
  (set +e; "$fipsctl" --root "$fresh" init >"$work/init.$i.out" 2>"$work/init.$i.err"; echo $? >"$work/init.$i.rc") &
done
wait
[ "$(cat "$work"/init.*.rc | sort | uniq -c | tr -s ' ')" = "$(printf ' 1 0\n 7 1')" ] ||
  die "parallel init: exit statuses $(cat "$work"/init.*.rc)"
[ "$(cat "$work"/init.*.out)" = "created a simulated unit in $fresh" ] || die "parallel init: $(cat "$work"/init.*.out)"
! grep -vhxE "fipsctl: ($fresh already holds a simulated unit \(init --force replaces it\)|waiting for the unit: held by (another command|pid [0-9]+ \(init\)))" \
  "$work"/init.*.err || die "parallel init: lines other than the unit's being there"
[ "$(cat "$work"/init.*.err | grep -c 'already holds')" = 7 ] || die "parallel init: $(cat "$work"/init.*.err)"
"$fipsctl" --root "$fresh" status >/dev/null || die "the unit made by the parallel inits"

# --- A changing command waits for the one that holds the unit and says who; a report never waits.
run token-mode 4 >/dev/null
"$fipsctl" --root "$unit" seed >/dev/null 2>&1 &
seeder=$!
for _ in $(seq 100); do
  [ "$(cat "$unit/sim/holder" 2>/dev/null)" = "$seeder seed" ] && break
  sleep 0.05
done
[ "$(cat "$unit/sim/holder")" = "$seeder seed" ] || die "the waiting seed is not recorded as the holder"
[ "$(status_of timeout 2 "$fipsctl" --root "$unit" reseed)" = 124 ] || die "reseed did not wait for the seed"
[ "$(cat "$work/err")" = "fipsctl: waiting for the unit: held by pid $seeder (seed)" ] ||
  die "the waiting reseed said: $(cat "$work/err")"
[ "$(status_of timeout 5 "$fipsctl" --root "$unit" status)" = 0 ] || die "status waited for the seed"
kill "$seeder"
wait "$seeder" || true
# The killed seed's record stays behind and names no one: the next command neither waits nor says so.
{ [ "$(status_of run token-mode 2)" = 0 ] && [ ! -s "$work/err" ]; } || die "token-mode after a killed holder: $(cat "$work/err")"
[ ! -e "$unit/sim/holder" ] || die "the holder's record outlived the command"
# Twenty seeds at once: each succeeds and reports its own seeding only.
for i in $(seq 20); do
  (set +e; run seed >"$work/seed.$i.out" 2>/dev/null; echo $? >"$work/seed.$i.rc") &
done
wait
[ "$(cat "$work"/seed.*.rc | sort -u)" = 0 ] || die "parallel seeds: exit statuses $(cat "$work"/seed.*.rc)"
for i in $(seq 20); do
  [ "$(grep -c '^event: .*successfully' "$work/seed.$i.out")" = 1 ] || die "seed $i reported: $(cat "$work/seed.$i.out")"
done

# --- Standard output that cannot be set aside for the library's lines, or put back after them.
if command -v strace >/dev/null; then
  encoded=$(run encode --iv 1 secret)
  for command in "selftest --json --no-error-mode" "decode $encoded"; do
    # shellcheck disable=SC2086
    [ "$(status_of run $command)" = 0 ] || die "$command: $(cat "$work/err")"
    for when in 1 2; do
      # shellcheck disable=SC2086
      status=$(status_of strace -f -o /dev/null -e trace=dup2 -e inject=dup2:error=EMFILE:when=$when \
        "$fipsctl" --root "$unit" $command)
      [ "$status" = 1 ] || die "$command with dup2 $when failing: exit $status"
      [ ! -s "$work/out" ] || die "$command with dup2 $when failing printed: $(cat "$work/out")"
      grep -qxE "fipsctl: cannot (keep the library's lines off|put standard output back after the library's lines).*: Too many open files" \
        "$work/err" || die "$command with dup2 $when failing: $(cat "$work/err")"
    done
  done
else
  echo "strace is missing: the dup2 failures are not tried" >&2
fi
echo "frame: all checks passed"
