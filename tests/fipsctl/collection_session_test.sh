#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# collect-entropy end to end under an emulated token: data sets of every source the
# emulation offers, each judged by assess-entropy; restart data sets; a token that
# fails part way, a stop by Ctrl-C and a file that cannot be written end the
# collection honestly (whole calls in the file, their count said, exit 1); progress
# on a terminal only.
#   collection_session_test.sh FIPSCTL EMULATED_TOKEN_RUN
set -euo pipefail
fipsctl=$1
runner=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
size_of() { stat -c %s "$unit/data/$1"; }

run init >/dev/null

# No token: nothing collected, and said so.
[ "$(status_of run collect-entropy --samples 1000 --out /data/none)" = 1 ] || die "no token is a failure"
[ "$(cat "$work/err")" = 'fipsctl: collect-entropy: no token answers at call 1: /data/none is left as it was, with none of the 0 samples (0 whole calls of 640)' ] ||
  die "no token: $(cat "$work/err")"
[ ! -e "$unit/data/none" ] || die "nothing collected leaves no file"
# An earlier data set stays whole when the next collection gets nothing.
printf 'earlier' >"$unit/data/kept"
[ "$(status_of run collect-entropy --samples 1000 --out /data/kept)" = 1 ] || die "no token is a failure"
[ "$(cat "$unit/data/kept")" = earlier ] || die "a collection that got nothing changed the file"
[ -z "$(find "$unit/data" -maxdepth 1 -name '*collecting*')" ] || die "the file being collected into is left behind"
{ [ ! -e "$unit/data/none.provenance" ] && [ ! -e "$unit/data/kept.provenance" ]; } ||
  die "a collection that puts nothing in place writes no record"
record() { grep -x "$2" "$unit/data/$1.provenance" >/dev/null || die "$1.provenance lacks \"$2\": $(cat "$unit/data/$1.provenance")"; }

# A million samples by default, from calls of 640 bytes, for the owner only; the quick
# assessment supports the default claim.
[ "$(status_of with_token -- collect-entropy --out /data/random)" = 0 ] || die "collect: $(cat "$work/err")"
[ "$(cat "$work/out")" = 'collected 1000000 samples in 1563 calls of 640 bytes into /data/random' ] ||
  die "the result: $(cat "$work/out")"
[ ! -s "$work/err" ] || die "off a terminal nothing is said on standard error: $(cat -A "$work/err")"
[ "$(stat -c '%s %a' "$unit/data/random")" = '1000000 600' ] || die "a million samples for the owner"
[ "$(status_of run assess-entropy --json /data/random)" = 0 ] || die "random samples: $(cat "$work/out")"
json '.samples == 1000000 and .pass and .min_entropy > 7.8'
# Each run of the token gives the bytes of its seed: a second collection is the same.
with_token --seed 1 -- collect-entropy --samples 5000 --out /data/again >/dev/null
cmp -s <(head -c 5000 "$unit/data/random") "$unit/data/again" || die "the calls follow one another in the stream"

# Sources of known entropy. A token that gives 0 half the time has about 1 bit per
# sample: the estimate falls below the claim and the adaptive proportion test fails.
with_token --source biased:0.5 -- collect-entropy --samples 200000 --out /data/biased >/dev/null
[ "$(status_of run assess-entropy --json /data/biased)" = 1 ] || die "a biased source passes"
json '.pass == false and .apt_pass == false and .estimate_pass == false and .min_entropy > 0.98 and .min_entropy < 1'
json '.p_hat > 0.497 and .p_hat < 0.503'
with_token --source biased:0.01 -- collect-entropy --samples 200000 --out /data/slight >/dev/null
[ "$(status_of run assess-entropy --json /data/slight)" = 0 ] || die "a slight bias is within the claim"
json '.p_hat > 0.009 and .p_hat < 0.011'
# A stuck token fails the repetition count test.
with_token --source stuck -- collect-entropy --samples 6400 --out /data/stuck >/dev/null
[ "$(status_of run assess-entropy --json /data/stuck)" = 1 ] || die "a stuck source passes"
json '.repetition_pass == false and .longest_run == 6400'
# A random walk steps by one each time: every value as often and never twice in a
# row, so the quick track (health tests and the most-common-value estimate) passes it;
# estimators of dependence are what find it out.
with_token --source walk -- collect-entropy --samples 100000 --out /data/walk >/dev/null
od -An -tu1 -v "$unit/data/walk" | awk '
  { for (i = 1; i <= NF; i++) { if (n++ > 0) { d = ($i - last + 256) % 256; if (d != 1 && d != 255) bad++ } last = $i } }
  END { exit bad > 0 || n != 100000 }' || die "the walk does not step by one"
[ "$(status_of run assess-entropy --json /data/walk)" = 0 ] || die "the quick track of a walk: $(cat "$work/out")"
json '.longest_run == 1'

# Restart data sets: rows of the first samples after a fresh start, 1000 of each by default.
[ "$(status_of with_token -- collect-entropy --restarts 20 --per-restart 500 --out /data/rows)" = 0 ] ||
  die "restarts: $(cat "$work/err")"
[ "$(cat "$work/out")" = 'collected 20 rows of 500 samples, each from a fresh start of the token, into /data/rows' ] ||
  die "the result: $(cat "$work/out")"
[ "$(size_of rows)" = 10000 ] || die "20 rows of 500"
# What a laboratory records, beside the data: the unit, the token, the versions, the
# date, the calls and how the collection ended; for the owner only.
record rows "unit: $(cat "$unit/sim/serial_number")"
record rows 'token: vendor 0x12d8, product 0x0001, bus [0-9]*, device [0-9]*'
record rows "fipsctl: $("$fipsctl" --version | sed -E 's/^fipsctl ([^ ]+) .*/\1/')"
record rows 'libfips: [0-9]*\.[0-9]*\.[0-9]*'
record rows 'started: [0-9-]*T[0-9:]*Z'
record rows 'call size: 500 bytes'
record rows 'restarts: 20 rows of 500 samples, one call each'
record rows 'calls: 20'
record rows 'samples: 10000'
record rows 'ended: complete'
[ "$(stat -c %a "$unit/data/rows.provenance")" = 600 ] || die "the record is for the owner only"
with_token -- collect-entropy --restarts 3 --out /data/rows3 >/dev/null
[ "$(size_of rows3)" = 3000 ] || die "rows of 1000 by default"
with_token -- collect-entropy --per-restart 7 --out /data/rows7 >/dev/null
[ "$(size_of rows7)" = 7000 ] || die "1000 rows by default"

# A token that fails part way: the file holds the whole calls before, and says how many.
[ "$(status_of with_token --fail-after 5 -- collect-entropy --samples 10000 --out /data/cut)" = 1 ] ||
  die "a failed call is a failure"
[ "$(cat "$work/err")" = 'fipsctl: collect-entropy: the token delivered no data at call 6: /data/cut holds 3200 samples (5 whole calls of 640)' ] ||
  die "the failed call: $(cat "$work/err")"
[ "$(size_of cut)" = 3200 ] || die "five whole calls"
record cut 'calls: 5'
record cut 'samples: 3200'
record cut 'ended: early, at call 6: the token delivered no data'
cmp -s <(head -c 3200 "$unit/data/random") "$unit/data/cut" || die "the calls' own bytes"
[ "$(status_of with_token --fail-after 2 -- collect-entropy --restarts 5 --per-restart 1000 --out /data/cutrows)" = 1 ] ||
  die "a failed row is a failure"
expect 'at call 3: /data/cutrows holds 2000 samples \(2 whole rows\)$' "$(cat "$work/err")"
[ "$(size_of cutrows)" = 2000 ] || die "two whole rows"

# Ctrl-C stops after the call under way: whole calls, said so.
set -m
with_token -- collect-entropy --samples 2000000 --out /data/stopped >"$work/out" 2>"$work/err" &
pid=$!
set +m
# shellcheck disable=SC2064 # the collection's process group and the directory are fixed now
trap "kill -KILL -- -$pid 2>/dev/null; rm -rf '$work'" EXIT
# The samples go to a file beside the data set's until the collection ends.
for _ in $(seq 100); do [ -s "$unit/data/.stopped.collecting" ] && break; sleep 0.1; done
[ ! -e "$unit/data/stopped" ] || die "the data set is in place before its collection ends"
kill -INT -- -"$pid"
set +e
wait "$pid"
rc=$?
set -e
trap 'rm -rf "$work"' EXIT
[ "$rc" = 1 ] || die "a stopped collection exits 1 (exit $rc): $(cat "$work/err")"
expect '^fipsctl: collect-entropy: stopped by a signal at call [0-9]+: /data/stopped holds [0-9]+ samples' "$(cat "$work/err")"
held=$(sed -E 's/.* holds ([0-9]+) samples.*/\1/' "$work/err")
{ [ "$(size_of stopped)" = "$held" ] && [ $((held % 640)) = 0 ] && [ "$held" -gt 0 ]; } ||
  die "the file holds what was said, in whole calls: $(size_of stopped) for $held"
record stopped "samples: $held"
record stopped 'ended: early, at call [0-9]*: stopped by a signal'

# A kill puts no samples in place, and so no record either.
set -m
with_token -- collect-entropy --samples 2000000 --out /data/killed >/dev/null 2>&1 &
pid=$!
set +m
# shellcheck disable=SC2064 # the collection's process group and the directory are fixed now
trap "kill -KILL -- -$pid 2>/dev/null; rm -rf '$work'" EXIT
for _ in $(seq 100); do [ -s "$unit/data/.killed.collecting" ] && break; sleep 0.1; done
[ -s "$unit/data/.killed.collecting" ] || die "the killed collection took nothing"
kill -KILL -- -"$pid"
wait "$pid" 2>/dev/null || true
trap 'rm -rf "$work"' EXIT
{ [ ! -e "$unit/data/killed" ] && [ ! -e "$unit/data/killed.provenance" ]; } ||
  die "a killed collection put samples or a record in place"
[ -z "$(find "$unit/data" -name '.*.provenance.new')" ] || die "a new record left beside the old"

# Progress on a terminal, taken away at the end.
printf -v command '%q ' "$runner" -- "$fipsctl" --root "$unit" collect-entropy --samples 2000000 --out /data/shown
script -qefc "$command" /dev/null >"$work/terminal" </dev/null
grep -qE $'\e\\[Kcollecting samples from the entropy token\\.\\.\\. [0-9]+ of 2000000' "$work/terminal" ||
  die "no progress on a terminal: $(cat -A "$work/terminal" | head -c 300)"
grep -q $'\r\e\\[Kcollected 2000000 samples' "$work/terminal" || die "the progress line is taken away"

# Files that are not for samples, and bad usage.
ln -s /etc/passwd "$unit/data/link"
[ "$(status_of with_token -- collect-entropy --samples 640 --out /data/link)" = 1 ] || die "a link is not followed"
mkfifo "$unit/data/fifo"
[ "$(status_of timeout 20 "$runner" -- "$fipsctl" --root "$unit" collect-entropy --samples 640 --out /data/fifo)" = 1 ] ||
  die "a FIFO is refused, not waited on"
[ "$(status_of run collect-entropy --samples 640 --out ../outside)" = 1 ] || die "a path outside the unit"
[ ! -e "$work/outside" ] || die "a file was made outside the unit"
# A data set holds at most what the SP 800-90B tracks assess, 2000000 samples.
for args in "--samples 0" "--samples 2000001" "--samples 5 --restarts 2" "--restarts 0" \
  "--per-restart 16777217" "--restarts 1000000 --per-restart 16777216" "--restarts 2000 --per-restart 1001"; do
  # shellcheck disable=SC2086
  [ "$(status_of run collect-entropy $args --out /data/x)" = 2 ] || die "$args: a usage error ($(cat "$work/err"))"
done
[ "$(status_of run collect-entropy)" = 2 ] || die "--out is required"
for options in "--source bogus" "--source biased:1.5" "--source biased:" "--source biased0.5" "--fail-after -1" "--fail-after x"; do
  # shellcheck disable=SC2086
  [ "$(status_of "$runner" $options -- true)" = 2 ] || die "emulated-token-run $options: a usage error"
done
run help collect-entropy | grep -q 'read-entropy makes one call' || die "the help says how it differs from read-entropy"
echo "collection session passed"
