#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A fresh simulated unit seeded, reseeded and self-tested from fipsctl in the
# entropy-token modes a unit without a token can run; the generator tests fail
# when the unit is set to; the effects log never holds a seed; the mode-4 wait is
# announced and ends on Ctrl-C with nothing saved. With no token attached every
# seed comes from the old method; given emulated-token-run, mode 4 seeds, reseeds
# and self-tests from an emulated token too.
#   entropy_session_test.sh FIPSCTL [EMULATED_TOKEN_RUN]
set -euo pipefail
fipsctl=$1
runner=${2:-}
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
state=$unit/data/etc/prng_state
feed='^effect: random-device command 0x40045200 \(feed\): count 32, seed sha256 [0-9a-f]{8}\.\.\.$'

# The effects log holds no seed: it is printable text of known lines, a feed line carries
# 8 hex digits of a digest and no more, and neither the saved states nor the fed seeds'
# words that the fallback keeps from the previous state (bytes 24 to 31) appear in it.
secrets=()
no_seed_in_effects() {
  local line secret
  while IFS= read -r line; do
    [[ $line =~ ^random-device\ command\ 0x4004520[0456]\ \( ]] || die "unexpected effect: $line"
  done <"$unit/sim/effects.log"
  LC_ALL=C grep -q '[^ -~]' "$unit/sim/effects.log" && die "the effects log holds bytes that are not text"
  for secret in "${secrets[@]}"; do
    grep -qiF "$secret" "$unit/sim/effects.log" && die "a seed is in the effects log"
    grep -qiF "${secret:48:16}" "$unit/sim/effects.log" && die "a seed's last words are in the effects log"
  done
  return 0
}

run init >/dev/null
[ ! -e "$unit/dev/random" ] || die "a sample unit has no /dev/random"

for mode in 1 2; do
  run token-mode $mode >/dev/null
  out=$(run seed)
  expect '^event: Seeding successfully from the old method$' "$out"
  expect "$feed" "$out"
  [ "$(stat -c '%s %a' "$state")" = '32 600' ] || die "mode $mode: the state is 32 bytes for its owner only"
  secrets+=("$(hex_of "$state")")
  grep -qF 'SN_real = FGSIM' "$unit/sim/messages.log" || die "with no /dev/random the serial number is used"

  out=$(run reseed)
  expect '^event: Reseeding successfully from the old method$' "$out"
  expect "$feed" "$out"
  [ "$(hex_of "$state")" != "${secrets[-1]}" ] || die "mode $mode: a reseed replaces the state"
  secrets+=("$(hex_of "$state")")

  # A test run feeds nothing, saves nothing and logs nothing.
  cp "$state" "$work/state_before"
  events=$(wc -l <"$unit/sim/events.log")
  effects=$(wc -l <"$unit/sim/effects.log")
  out=$(run test-prng)
  expect '^test run of seed generation finished' "$out"
  cmp -s "$state" "$work/state_before" || die "a test run changed the state"
  [ "$(wc -l <"$unit/sim/events.log")" = "$events" ] || die "a test run logged"
  [ "$(wc -l <"$unit/sim/effects.log")" = "$effects" ] || die "a test run fed the kernel"

  out=$(run rng-test)
  expect '^effect: random-device command 0x40045204 \(generator test\): passed$' "$out"
  expect '^RNG self-test passed$' "$out"
  out=$(run rng-test --flag -1)
  expect '^effect: random-device command 0x40045205 \(generator test\): passed$' "$out"
  cmp -s "$state" "$work/state_before" || die "the self-test changed the state"
done

# Sixteen bytes at /dev/random take the serial number's place.
printf '0123456789abcdef' >"$unit/dev/random"
out=$(run seed)
expect '^event: Seeding successfully from the old method$' "$out"
grep -qF 'read 16 bytes from /dev/random' "$unit/sim/messages.log" || die "/dev/random is read"
secrets+=("$(hex_of "$state")")

# A seed that could not be saved is a failure of the command, not "saved".
mv "$state" "$work/state"
mkdir "$state"
[ "$(status_of run seed)" = 1 ] || die "a seed that cannot be saved fails"
grep -qx "fipsctl: the seed could not be saved in /data/etc/prng_state" "$work/err" ||
  die "the failed save is named: $(cat "$work/err")"
rmdir "$state"
mv "$work/state" "$state"

# The unit's generator tests fail on request, and the self-test with them.
run rng-fail on >/dev/null
[ "$(status_of run rng-test)" = 1 ] || die "rng-fail on makes rng-test fail"
grep -qx 'fipsctl: RNG self-test failed' "$work/err" || die "the failure is named: $(cat "$work/err")"
grep -qE 'generator test\): failed' "$work/out" || die "the failed command is shown"
run rng-fail off >/dev/null
run rng-test >/dev/null || die "rng-fail off makes rng-test pass again"

out=$(run disable-rbg-tests)
expect '^effect: random-device command 0x40045206 \(generator tests off\)$' "$out"

# Mode 4 with no token: the wait is announced on standard error before it starts, the
# library asks for the token, and Ctrl-C ends the wait, leaving the state as it was and
# no success in the log. A seeding asks in seed generation's words; the self-test, with
# FIPS-CC mode on, in the output test's (FIPS-CC mode off, it would pass that test and
# wait in seed generation).
interrupted_wait() {  # interrupted_wait <prompt> <command...>
  local prompt=$1 pid rc events
  shift
  cp "$state" "$work/state_before"
  events=$(wc -l <"$unit/sim/events.log")
  # The previous wait's lines are gone before the command starts: the loop below would take
  # them for this one's.
  : >"$work/wait_out"
  : >"$work/wait_err"
  set -m  # the command gets its own process group, with Ctrl-C's default action
  "$fipsctl" --root "$unit" "$@" >"$work/wait_out" 2>"$work/wait_err" &
  pid=$!
  set +m
  # A check that fails below must not leave the command waiting for a token.
  # shellcheck disable=SC2064 # the waiting command and the directory are fixed now
  trap "kill -KILL $pid 2>/dev/null; rm -rf '$work'" EXIT
  for _ in $(seq 100); do grep -qx -- "$prompt" "$work/wait_out" && break; sleep 0.1; done
  grep -qx 'fipsctl: entropy-token mode 4 requires the token and none answers: waiting until one delivers (Ctrl-C stops; nothing is saved before the end)' \
    "$work/wait_err" || die "$*: the wait is announced: $(cat "$work/wait_err")"
  grep -qx -- "$prompt" "$work/wait_out" || die "$*: the library asks for the token: $(cat "$work/wait_out")"
  kill -INT "$pid"
  set +e
  wait "$pid"
  rc=$?
  set -e
  trap 'rm -rf "$work"' EXIT
  [ "$rc" = 130 ] || die "$*: Ctrl-C ends the wait (exit $rc)"
  cmp -s "$state" "$work/state_before" || die "$*: an interrupted wait changed the state"
  tail -n +"$((events + 1))" "$unit/sim/events.log" | grep -q 'successfully' && die "$*: an interrupted wait logged success"
  return 0
}
run token-mode 4 >/dev/null
interrupted_wait 'Please insert entropy token  to complete RNG seeding' seed
run fips-cc on >/dev/null
interrupted_wait 'Please insert entropy token to continue test' rng-test
run fips-cc off >/dev/null
run token-mode 2 >/dev/null

# No token attached: nothing to read.
[ "$(status_of run read-entropy 64)" = 1 ] || die "read-entropy with no token fails"
[ "$(cat "$work/err")" = 'fipsctl: cannot read the entropy token: no token answers' ] || die "the reason is given: $(cat "$work/err")"

# The repetition count test and the assessment over files of the unit.
printf 'abcabcaaaaaaaaa' >"$unit/data/nine"    # nine a's in a row at the end
printf 'abcabcaaaaaaaaaa' >"$unit/data/ten"    # ten
run rct /data/nine >/dev/null || die "nine in a row pass"
[ "$(status_of run rct /data/ten)" = 1 ] || die "ten in a row fail"
: >"$unit/data/empty"
[ "$(status_of run rct /data/empty)" = 1 ] || die "rct of no samples fails"
[ "$(cat "$work/err")" = 'fipsctl: cannot test /data/empty: it holds no samples' ] || die "no samples: $(cat "$work/err")"
# Files are read in blocks of 64 KiB: a run across a join is still one run.
# shellcheck disable=SC2059 # the format is the byte's own octal escape
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done >"$work/256"
for _ in $(seq 256); do cat "$work/256"; done >"$work/65536"
for run_length in 9 10; do
  { head -c 65531 "$work/65536"; head -c "$run_length" /dev/zero | tr '\0' '\377'; cat "$work/256"; } >"$unit/data/join$run_length"
done
out=$(run rct /data/join9) || die "nine in a row across a block's end pass"
expect '^repetition count test passed: 65796 samples, no value 10 times in a row$' "$out"
[ "$(status_of run rct /data/join10)" = 1 ] || die "ten in a row across a block's end fail"
[ "$(status_of run assess-entropy --json /data/join10)" = 1 ] || die "the assessment sees the run across the join"
json '.longest_run == 10 and .repetition_pass == false and .samples == 65797'

head -c 1024 "$work/65536" >"$unit/data/counting"
out=$(run assess-entropy --json /data/counting)
expect '"samples": 1024, "claim": 2.2222222222222223, "repetition_cutoff": 10, ' "$out"
expect '"longest_run": 1, "repetition_pass": true' "$out"
expect '"apt_window": 512, "apt_cutoff": 157, "apt_windows": 2, "apt_max_count": 2, "apt_pass": true' "$out"
expect '"max_count": 4, "p_hat": 0.00390625, ' "$out"
expect '"estimate_pass": true, "pass": true\}$' "$out"
# The cutoffs follow the claim, and an estimate below it is a failure of the command.
[ "$(status_of run assess-entropy /data/counting --claim 8 --json)" = 1 ] || die "a claim above the estimate fails"
json '.claim == 8 and .repetition_cutoff == 4 and .apt_cutoff == 13 and .estimate_pass == false and .pass == false'
[ "$(cat "$work/err")" = 'fipsctl: the min-entropy estimate, 6.807159 bits per sample, is below the claim of 8.000000' ] || die "the failure is named: $(cat "$work/err")"
run assess-entropy /data/counting --claim 6 >/dev/null || die "a claim below the estimate is supported"
for claim in 0 -1 8.5 abc nan inf ''; do
  [ "$(status_of run assess-entropy /data/counting --claim "$claim")" = 2 ] || die "--claim '$claim' is a usage error"
done
# Sources that the estimate of their own samples let pass: each fails the adaptive
# proportion test at the claim's cutoff.
head -c 1000000 /dev/zero >"$unit/data/zeros"
for _ in $(seq 512); do printf '\0\1'; done >"$unit/data/alternating"
for file in zeros alternating; do
  [ "$(status_of run assess-entropy /data/$file)" = 1 ] || die "$file pass the assessment"
  expect '^adaptive proportion test: fail \(at most (512|256) of a window.s 512 samples equal its first, cutoff 157 for 2.222 bits' "$(cat "$work/out")"
  expect '^verdict: fail: .*the adaptive proportion test fails' "$(cat "$work/out")"
  [ "$(cat "$work/err")" = 'fipsctl: the samples fail a health test' ] || die "$file: $(cat "$work/err")"
done
[ "$(status_of run assess-entropy /data/ten)" = 1 ] || die "an assessment of failing samples exits 1"
expect '^repetition count test: fail \(longest run 10, cutoff 10\)$' "$(cat "$work/out")"
[ "$(status_of run assess-entropy ../outside)" = 1 ] || die "a path outside the unit is refused"
mkfifo "$unit/data/fifo"
[ "$(status_of timeout 10 "$fipsctl" --root "$unit" rct /data/fifo)" = 1 ] || die "a FIFO is refused, not waited on"
[ "$(status_of timeout 10 "$fipsctl" --root "$unit" assess-entropy /data/fifo)" = 1 ] || die "a FIFO is refused"
# Mode 4 with an emulated token: the seed comes from the token, and the seed fed to the
# kernel is the one saved (its digest is the state file's).
if [ -n "$runner" ]; then
  # Each run's token streams bytes of its own, as a real token's never repeat;
  # fipsctl's output is left in $work/out.
  streams=0
  token_run() {
    streams=$((streams + 1))
    with_token --seed "$streams" -- "$@" >"$work/out"
  }
  run token-mode 4 >/dev/null
  run fips-cc on >/dev/null
  for command in seed reseed; do
    kind=$([ $command = seed ] && echo Seeding || echo Reseeding)
    before=$(hex_of "$state")
    token_run $command 2>"$work/err"
    out=$(<"$work/out")
    expect "^event: $kind successfully from the entropy token\$" "$out"
    expect "seed sha256 $(sha256sum "$state" | cut -c1-8)\\.\\.\\.\$" "$out"
    [ ! -s "$work/err" ] || die "with a token there is no wait to announce: $(cat "$work/err")"
    [ "$(hex_of "$state")" != "$before" ] || die "$command from the token replaces the state"
    secrets+=("$(hex_of "$state")")
  done
  token_run rng-test
  expect '^RNG self-test passed$' "$(<"$work/out")"
  # Mode 1 takes the token when one is there.
  run token-mode 1 >/dev/null
  token_run seed
  expect '^event: Seeding successfully from the entropy token$' "$(<"$work/out")"
  secrets+=("$(hex_of "$state")")
  token_run read-entropy 640 --out /data/token.bin
  [ "$(stat -c '%s %a' "$unit/data/token.bin")" = '640 600' ] || die "640 token bytes saved for the owner"
  run rct /data/token.bin >/dev/null || die "the token's bytes pass the repetition count test"
  token_run read-entropy 4096 --assess --json
  expect '^\{"samples": 4096, .*"repetition_pass": true, .*"apt_pass": true, .*"pass": true\}$' "$(<"$work/out")"
  # The hex digits are all that reaches standard output, so a hex decoder gives back the bytes.
  only_hex() {  # only_hex <count>: $work/out is <count> bytes in hex and nothing else
    ! grep -qv '^[0-9a-f]\{1,64\}$' "$work/out" || die "not only hex digits: $(cat "$work/out")"
    [ "$(tr -d '\n' <"$work/out" | wc -c)" = $(($1 * 2)) ] || die "not $1 bytes: $(cat "$work/out")"
  }
  for count in 32 64 100; do
    token_run read-entropy $count --hex 2>"$work/err"
    only_hex $count
    [ "$(cat "$work/err")" = "read $count bytes from the entropy token" ] || die "the remark: $(cat "$work/err")"
  done
  token_run read-entropy 64 --hex --assess 2>"$work/err"
  only_hex 64
  expect '^verdict: ' "$(cat "$work/err")"
  run fips-cc off >/dev/null
fi
no_seed_in_effects
echo "entropy session passed"
