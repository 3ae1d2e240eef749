#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Inputs that stay safe: a secret read from standard input or a file of the unit
# round-trips and never needs the command line; the IV word is random unless
# given; enable warns when it cuts a seed or appends a second bootstrap script;
# init --force recreates a damaged unit and nothing outside it.
#   safe_inputs_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

run init >/dev/null

# The secret from standard input and from a file, with and without a final line feed.
[ "$(run decode "$(printf 'pass phrase\n' | run encode --in -)")" = "pass phrase" ] || die "--in - round trip"
printf 'from a file' >"$unit/tmp/secret"
[ "$(run decode --len 48 "$(run encode --len 48 --in /tmp/secret)")" = "from a file" ] || die "--in FILE round trip"
# Exactly the field's size fits; one byte more does not.
printf '%032d\n' 0 >"$unit/tmp/full"
[ "$(status_of run encode --in /tmp/full)" = 0 ] || die "a secret of the field's size: $(cat "$work/err")"
printf '%033d' 0 >"$unit/tmp/long"
[ "$(status_of run encode --in /tmp/long)" = 1 ] || die "a secret longer than the field is refused"
expect_err "fipsctl: cannot encode /tmp/long: the secret is longer than the field (--len 32)"
[ ! -s "$work/out" ] || die "a refused secret printed: $(cat "$work/out")"
[ "$(status_of run encode --in /tmp/missing)" = 1 ] || die "a missing --in file fails"
expect_err "fipsctl: cannot read /tmp/missing: No such file or directory"
[ "$(status_of run encode --in /tmp)" = 1 ] || die "a directory as --in fails"
# A secret that would not decode whole: empty, or cut at a NUL byte inside it.
printf 'ab\0cd' >"$unit/tmp/nul"
[ "$(status_of run encode --in /tmp/nul)" = 1 ] || die "a secret holding a NUL byte is refused"
expect_err "fipsctl: cannot encode /tmp/nul: the secret holds a NUL byte"
printf '\n' >"$unit/tmp/empty"
[ "$(status_of run encode --in /tmp/empty)" = 1 ] || die "an empty secret file is refused"
expect_err "fipsctl: cannot encode /tmp/empty: the secret is empty"
[ "$(status_of run encode '')" = 1 ] || die "an empty secret is refused"
expect_err "fipsctl: cannot encode: the secret is empty"
[ ! -s "$work/out" ] || die "a refused secret printed: $(cat "$work/out")"
# Neither a secret nor --in, or both: usage errors.
[ "$(status_of run encode)" = 2 ] || die "encode without a secret: a usage error"
[ "$(status_of run encode --in - text </dev/null)" = 2 ] || die "--in and a text together: a usage error"

# The IV word: random by default, the one given with --iv.
a=$(run encode same) b=$(run encode same)
[ "$a" != "$b" ] || die "two encodings without --iv are the same: $a"
[ "$(run encode --iv 7 same)" = "$(run encode --iv 7 same)" ] || die "--iv 7 is not reproducible"
[ "$(run encode --iv 7 same | base64 -d | head -c 4 | od -An -tx1 | tr -d ' ')" = 07000000 ] ||
  die "--iv 7 does not head the encoded text"

# enable: a seed past 64 bytes is cut with a warning; one within is not.
head -c 100 /dev/urandom >"$unit/tmp/seed100"
[ "$(status_of run enable --seed-file /tmp/seed100)" = 0 ] || die "enable with a long seed file: $(cat "$work/err")"
expect_err "fipsctl: warning: the seed file /tmp/seed100 holds 100 bytes: only its first 64 are kept"
cmp -s <(head -c 64 "$unit/tmp/seed100") "$unit/data/etc/fips_sys" || die "the seed kept is not the first 64 bytes"
run disable >/dev/null
# The second enable appends a second bootstrap script, and says so.
[ "$(status_of run enable --seed-hex "$(printf '%0128d' 0)")" = 0 ] || die "enable with a 64-byte seed"
expect_err "fipsctl: warning: /data/etc/system.fips.cfg already held a bootstrap script: another one was appended after it"
[ "$(grep -c '^config system fips-cc$' "$unit/data/etc/system.fips.cfg")" = 2 ] || die "not two scripts"
# The file is read in pieces: a script that begins across the end of the first is still seen.
{ printf '%065525d\n' 0; printf 'config system fips-cc\nset status enable\nend\n'; } >"$unit/data/etc/system.fips.cfg"
run disable >/dev/null
[ "$(status_of run enable)" = 0 ] || die "enable after a long first line: $(cat "$work/err")"
expect_err "fipsctl: warning: /data/etc/system.fips.cfg already held a bootstrap script: another one was appended after it"
[ "$(status_of run enable --seed-hex "$(printf '%0130d' 0)")" = 0 ] || die "enable with a 65-byte seed"
grep -qx "fipsctl: warning: the seed key is 65 bytes: only its first 64 are kept" "$work/err" ||
  die "a 65-byte seed: $(cat "$work/err")"

# init --force: a damaged unit comes back whole; links in it are removed, not followed.
mkdir "$work/outside" && echo keep >"$work/outside/file"
rm "$unit/sim/flags"
echo damaged >"$unit/sim/key_phrase"
ln -s "$work/outside" "$unit/data/absolute"
ln -s ../../outside "$unit/data/relative"
[ "$(status_of run init)" = 1 ] || die "init over a unit without --force fails"
expect_err "fipsctl: $unit already holds a simulated unit (init --force replaces it)"
[ "$(status_of run init --force)" = 0 ] || die "init --force: $(cat "$work/err")"
[ "$(cat "$work/out")" = "recreated a simulated unit in $unit" ] || die "init --force said: $(cat "$work/out")"
[ "$(cat "$work/outside/file")" = keep ] || die "init --force reached outside the unit"
{ [ ! -e "$unit/data/absolute" ] && [ "$(wc -c <"$unit/sim/key_phrase")" = 108 ]; } || die "the unit was not recreated"
run status >/dev/null || die "status on the recreated unit"
[ "$(run decode "$(run encode again)")" = again ] || die "the recreated unit does not encode"
# A directory that holds anything but a unit is left alone; so are "" and "/".
mkdir -p "$work/home/sim" && echo mine >"$work/home/notes"
[ "$(status_of "$fipsctl" --root "$work/home" init --force)" = 1 ] || die "init --force in a directory in use"
expect_err "fipsctl: cannot recreate a unit in $work/home: notes is no part of a unit"
{ [ -e "$work/home/notes" ] && [ -d "$work/home/sim" ]; } || die "init --force changed a directory in use"
mkdir "$work/data_only" && mkdir "$work/data_only/data"
[ "$(status_of "$fipsctl" --root "$work/data_only" init --force)" = 1 ] || die "init --force without a sim directory"
[ -d "$work/data_only/data" ] || die "init --force emptied a directory that holds no unit"
for root in "" /; do
  [ "$(status_of "$fipsctl" --root "$root" init --force)" = 2 ] || die "init --force --root '$root': a usage error"
done
echo "safe inputs passed"
