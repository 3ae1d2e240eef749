#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The power-up self-test from fipsctl on a fresh simulated unit: it passes as
# made and once the mode is on; each test broken on purpose fails, enters the
# error mode with its reason (event, console, interfaces down, shutdown) and
# leaves the unit as it was; a restart brings the interfaces back; --no-error-mode
# only reports; --json prints one object and keeps the library's lines off
# standard output; status and events report the same in JSON.
#   selftest_session_test.sh FIPSCTL OPENSSL
set -euo pipefail
fipsctl=$1
openssl=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
lines_of() { if [ -f "$1" ]; then grep -c . "$1" || true; else echo 0; fi; }
order=(rng firmware config rsa dh)
configured='Interfaces: port1 up port2 up port3 down port4 up'

run init >/dev/null

# As made: everything that applies outside the mode passes.
[ "$(status_of run selftest)" = 0 ] || die "a fresh unit fails its self-test: $(cat "$work/out" "$work/err")"
out=$(cat "$work/out")
expect '^firmware +pass +[0-9]+\.[0-9]{3} s ' "$out"
expect '^config +skip .*FIPS-CC mode off' "$out"
expect '^rsa +skip .*FIPS mode off' "$out"
expect '^dh +pass ' "$out"
expect '^selftest: passed: 3 passed, 2 skipped, 0 failed, 0 not run in ' "$out"
[ "$(grep -c . "$work/out")" = 6 ] || die "one line per test and a summary: $out"
expect '^rng +pass ' "$out"

# A break that the mode keeps from running is said to have no effect.
[ "$(status_of run selftest --break rsa)" = 0 ] || die "a skipped test cannot fail"
expect 'had no effect' "$(cat "$work/err")"

# The token optional: with none attached the RNG test runs without one rather than waiting.
run enable --dynamic-token >/dev/null
run restart >/dev/null
run seal-config >/dev/null
"$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$unit/data/etc/pair.pem" 2>/dev/null
"$openssl" genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out "$unit/data/etc/group.pem" 2>/dev/null

[ "$(status_of run selftest --json)" = 0 ] || die "an enabled unit fails its self-test: $(cat "$work/out" "$work/err")"
json '.failed == 0 and .error_mode == null and .broken == null and (.tests | length) == 5'
json '[.tests[] | [.state, .pass]] == [range(5) | ["run", true]]'
json_style
[ "$(status_of run selftest --key /data/etc/pair.pem --dh-params /data/etc/group.pem --dh-value 9)" = 0 ] ||
  die "a given key and group: $(cat "$work/out" "$work/err")"
expect '^rsa +pass .*/data/etc/pair\.pem' "$(cat "$work/out")"
expect '^dh +pass .*/data/etc/group\.pem' "$(cat "$work/out")"

# Each test broken once: the error mode with the reason of that test.
tests=("${order[@]}")
image_md5=$(md5sum <"$unit/data/rootfs.gz")
for test in "${tests[@]}"; do
  reason=self-test
  [ "$test" = config ] && reason=configure-file
  events_before=$(lines_of "$unit/sim/events.log")
  [ "$(status_of run selftest --break "$test")" = 1 ] || die "--break $test: exit 1 expected"
  out=$(cat "$work/out")
  expect "^$test +FAIL " "$out"
  expect '^selftest: FAILED: .* 1 failed' "$out"
  expect '^error mode entered' "$out"
  # The tests after the failed one do not run.
  for ((at = 0; at < ${#order[@]}; ++at)); do [ "${order[at]}" = "$test" ] && break; done
  [ "$(grep -cE '^[a-z]+ +not run ' "$work/out" || true)" = $((${#order[@]} - 1 - at)) ] ||
    die "--break $test: the later tests still ran: $out"
  expect 'Entering error mode\.\.\.' "$(cat "$work/err")"
  [ "$(lines_of "$unit/sim/events.log")" = $((events_before + 1)) ] || die "--break $test: one event"
  expect "id=10000040 .*Entering FIPS Error Mode\\[$reason\\]: " "$(tail -1 "$unit/sim/events.log")"
  expect "^Entering FIPS Error Mode due to failures: $reason:" "$(cat "$unit/dev/console")"
  [ "$(tail -1 "$unit/sim/effects.log")" = shutdown ] || die "--break $test: no shutdown recorded"
  out=$(run status)
  expect '^Interfaces: port1 down port2 down port3 down port4 down$' "$out"
  expect "^Error mode: +entered [0-9T:Z-]+ \\(Entering FIPS Error Mode\\[$reason\\]" "$out"
  [ "$(status_of run status --json)" = 0 ] || die "status --json"
  json '.error_mode.shut_down == true and .error_mode.event.id == 10000040'
  json_style
  # A unit shut down runs nothing until it restarts.
  [ "$(status_of run selftest)" = 1 ] || die "a shut-down unit ran its self-test"
  expect 'restart' "$(cat "$work/err")"
  run restart >/dev/null
  out=$(run status)
  expect "^$configured\$" "$out"
  expect '^Error mode: +no$' "$out"
  [ "$(md5sum <"$unit/data/rootfs.gz")" = "$image_md5" ] || die "--break $test left the image changed"
  [ "$(status_of run selftest)" = 0 ] || die "after --break $test and a restart: $(cat "$work/out" "$work/err")"
done

# Only a report: every test runs, nothing enters the error mode.
events_before=$(lines_of "$unit/sim/events.log")
[ "$(status_of run selftest --break firmware --no-error-mode)" = 1 ] || die "--no-error-mode: exit 1 expected"
expect '^dh +pass ' "$(cat "$work/out")"
[ "$(lines_of "$unit/sim/events.log")" = "$events_before" ] || die "--no-error-mode logged an event"
expect "^$configured\$" "$(run status)"

# A generator that fails by itself is named as the cause, and nothing is left changed.
run rng-fail on >/dev/null
[ "$(status_of run selftest --no-error-mode)" = 1 ] || die "a failing generator: exit 1 expected"
expect "^rng +FAIL .* the random device's generator test failed$" "$(cat "$work/out")"
run rng-fail off >/dev/null
[ "$(status_of run selftest --break rng --no-error-mode)" = 1 ] || die "--break rng --no-error-mode"
[ ! -e "$unit/sim/rng_fail" ] || die "--break rng left the generator failing"

# JSON: one object on standard output, the library's own lines on standard error only.
[ "$(status_of run selftest --break rsa --json)" = 1 ] || die "--json --break rsa: exit 1 expected"
[ "$(wc -l <"$work/out")" = 1 ] || die "--json printed more than one line: $(cat "$work/out")"
json '.failed == 1 and .broken == "rsa" and .error_mode.reason == -3 and .error_mode.reason_name == "self_test"'
json '[.tests[] | select(.name == "rsa") | [.state, .pass]] == [["run", false]]
      and [.tests[] | select(.name == "dh") | [.state, .pass]] == [["not_run", null]]'
json_style
expect '^RSA sign-verify failed$' "$(cat "$work/err")"
[ "$(status_of run --json events --last 1)" = 0 ] || die "events --json"
json '.events | length == 1 and .[0].id == 10000040 and (.[0].text | test("^Entering FIPS Error Mode\\[self-test\\]"))'
run restart >/dev/null

# Usage errors.
{ [ "$(status_of run --version)" = 0 ] && expect '^fipsctl [0-9]+\.[0-9]+\.[0-9]+ \(libfips [0-9]+\.[0-9]+\.[0-9]+\)$' "$(cat "$work/out")"; } ||
  die "--version"
{ [ "$(status_of run help)" = 0 ] && expect '^  selftest ' "$(cat "$work/out")"; } || die "help lists the commands"
{ [ "$(status_of run help selftest)" = 0 ] && expect '--break' "$(cat "$work/out")"; } || die "help selftest"
{ [ "$(status_of run help selftset)" = 2 ] && expect 'did you mean selftest\?' "$(cat "$work/err")"; } ||
  die "help of a mistyped command"
[ "$(status_of run selftset)" = 2 ] || die "a mistyped command is a usage error"
expect '^fipsctl: unknown command: selftset \(did you mean selftest\?\)$' "$(cat "$work/err")"
[ "$(status_of run selftest --break nothing)" = 2 ] || die "--break of no test is a usage error"
[ "$(status_of run selftest --dh-value 0x-9)" = 2 ] || die "a malformed --dh-value is a usage error"
[ "$(status_of run selftest --key /data/etc/missing.pem)" = 1 ] || die "a missing key fails"
expect 'missing\.pem' "$(cat "$work/err")"
echo "selftest session passed"
