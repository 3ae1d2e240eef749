#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# entropy-evidence end to end: the directory a laboratory hands in holds every part,
# SHA256SUMS checks with sha256sum -c, no path of the machine is in it, and a second
# run on the same files, claim and seed differs only in the provenance's date and
# versions; the seed's figures are those of sp800-90b conditioning for the same h_in;
# a directory that exists, a link there, a short restart set and bad usage are refused,
# and a failure part way leaves nothing under the directory's name.
#   evidence_session_test.sh FIPSCTL SP800-90B OPENSSL
set -euo pipefail
fipsctl=$1
sp800_90b=$2
openssl=$3
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

# covers WHAT JSON REPORT -- SP800-90B-ARGS...: every figure that sp800-90b prints at its most
# verbose for the data set is in the assessment's JSON, as the same number, and in its
# report, in the digits the report gives (ten significant, or the six decimals of an
# estimate). Only the bit string's per-symbol entropy, a product of two shown, is left out.
covers() {
  local what=$1 json_file=$2 report=$3
  shift 4
  "$sp800_90b" "$@" >"$work/figures" || true
  awk '/ = |^(ALPHA|X_max|H_I|H_r|H_c): / && !/Per Symbol/ {
         for (i = 1; i <= NF; i++) { t = $i; sub(/,$/, "", t); if (t ~ /^-?[0-9.]+(e[-+]?[0-9]+)?$/) print t } }' \
    "$work/figures" >"$work/wanted"
  [ -s "$work/wanted" ] || die "$what: sp800-90b printed no figures: $(head -n 5 "$work/figures")"
  jq '.. | numbers' "$json_file" >"$work/have"
  tr -s ' |(),;*' '\n' <"$report" | sed 's/\.$//' >"$work/shown"
  awk -v what="$what" 'FILENAME == ARGV[1] { have[++n] = $1 + 0; next }
    FILENAME == ARGV[2] { shown[$1] = 1; next }
    { f = $1 + 0; found = 0
      # What is printed in six decimals matches to those; the rest to the last digits.
      near = $1 ~ /\.[0-9][0-9][0-9][0-9][0-9][0-9]$/ ? 5e-7 : 1e-12 * (f < 0 ? -f : f)
      for (i = 1; i <= n && !found; i++) found = have[i] - f <= near && f - have[i] <= near
      if (!found) { print what ": " $1 " is not in the JSON"; bad = 1 }
      if (!(sprintf("%.10g", f) in shown) && !(sprintf("%.6f", f) in shown)) { print what ": " $1 " is not in the report"; bad = 1 } }
    END { exit bad }' "$work/have" "$work/shown" "$work/wanted" || die "$what: figures left out"
}

run init >/dev/null
# Fixed pseudo-random data sets, so that every run assesses the same samples.
head -c 1020000 /dev/zero >"$work/zeros"
"$openssl" enc -aes-128-ctr -K 00112233445566778899aabbccddeeff -iv 00000000000000000000000000000000 -nosalt -in "$work/zeros" -out "$work/stream"
head -c 20000 "$work/stream" >"$unit/data/seq"
tail -c 1000000 "$work/stream" >"$unit/data/rows"
head -c 1000000 /dev/zero >"$unit/data/stuck_rows"

# A failing restart set: the evidence is written all the same, and says so by its exit
# status; twice on the same inputs, it differs only in the provenance's date and versions.
for out in /data/ev_a /data/ev_b; do
  [ "$(status_of run entropy-evidence /data/seq --restart /data/stuck_rows --claim 6 --seed 9 --out "$out")" = 1 ] ||
    die "a stuck restart set: $(cat "$work/err")"
  [ "$(cat "$work/err")" = "fipsctl: the samples fail the assessment's tests; the evidence says which" ] || die "$(cat "$work/err")"
  (cd "$unit$out" && sha256sum --quiet -c SHA256SUMS) || die "SHA256SUMS of $out"
done
diff -r -x provenance.txt -x SHA256SUMS "$unit/data/ev_a" "$unit/data/ev_b" || die "two runs differ"
diff <(grep -vE '^(date|fipsctl|libfips): ' "$unit/data/ev_a/provenance.txt") \
  <(grep -vE '^(date|fipsctl|libfips): ' "$unit/data/ev_b/provenance.txt") || die "the provenance differs beyond its date"
grep -qE '^date: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$' "$unit/data/ev_a/provenance.txt" || die "no date"
jq -e '.restart.sanity_pass == false' "$unit/data/ev_a/restart/assessment.json" >/dev/null || die "the stuck set passes"

# A restart set that passes, whole. The restart estimators on a million samples take
# most of a minute under the sanitizers, whose quick runs check the rest on the stuck set.
ev=$unit/data/ev_a
if ! quick; then
  [ "$(status_of run entropy-evidence /data/seq --restart /data/rows --claim 6 --seed 5 --out /data/ev)" = 0 ] ||
    die "evidence: $(cat "$work/err")"
  ev=$unit/data/ev
  # Both tracks on the sequential set; the restart tests with H_I its min-entropy.
  jq -e '.non_iid and .iid.permutation.seed == 5 and .claim == 6' "$ev/sequential/assessment.json" >/dev/null ||
    die "the sequential assessment: $(cat "$ev/sequential/assessment.json")"
  jq -e --slurpfile s "$ev/sequential/assessment.json" '.restart.h_initial == $s[0].min_entropy and .restart.sanity_pass
    and .min_entropy <= $s[0].min_entropy' "$ev/restart/assessment.json" >/dev/null || die "H_I is not the sequential figure"
  # The seed's figures, line for line those of the conditioning command for the h_in said.
  h_in=$(sed -n 's/^sp800-90b conditioning -v 5120 256 256 \([0-9.]*\)$/\1/p' "$ev/conditioning.txt")
  [ -n "$h_in" ] || die "no h_in: $(cat "$ev/conditioning.txt")"
  "$sp800_90b" conditioning -v 5120 256 256 "$h_in" >"$work/conditioning"
  sed -n '3,$p' "$ev/conditioning.txt" | head -n "$(wc -l <"$work/conditioning")" | cmp -s - "$work/conditioning" ||
    die "the seed's figures differ from sp800-90b conditioning: $(diff "$work/conditioning" "$ev/conditioning.txt")"
  grep -qx 'the seed has full entropy: 256 bits in its 256' "$ev/conditioning.txt" || die "the seed's verdict"
  jq -e '.seed.full_entropy and .seed.n_in == 5120' "$ev/restart/assessment.json" >/dev/null || die "the seed in the JSON"
fi
# Every figure of the reference layouts' most verbose level, in both parts of the evidence.
covers "non-IID track" "$ev/sequential/assessment.json" "$ev/sequential/report.md" -- non-iid -vv "$unit/data/seq"
covers "IID track" "$ev/sequential/assessment.json" "$ev/sequential/report.md" -- iid -vv "$unit/data/seq"
initial=$(jq .restart.h_initial "$ev/restart/assessment.json")
rows=$( [ "$ev" = "$unit/data/ev" ] && echo rows || echo stuck_rows)
covers "restart tests" "$ev/restart/assessment.json" "$ev/restart/report.md" -- restart -vv "$unit/data/$rows" 8 "$initial"
for f in SHA256SUMS provenance.txt health-tests.txt conditioning.txt \
  sequential/{assessment.txt,assessment.json,report.md} restart/{assessment.txt,assessment.json,report.md}; do
  [ -s "$ev/$f" ] || die "no $f in the evidence"
done
(cd "$ev" && sha256sum --quiet -c SHA256SUMS) || die "SHA256SUMS does not check"
[ "$(find "$ev" -type f ! -name SHA256SUMS | wc -l)" = "$(wc -l <"$ev/SHA256SUMS")" ] || die "a file is not in SHA256SUMS"
! grep -rlF "$work" "$ev" || die "the evidence names a path of the machine"
# The cutoffs for the claim are the quick check's for the same claim.
[ "$(status_of run assess-entropy /data/seq --claim 6 --json)" = 0 ] || die "quick check: $(cat "$work/err")"
{ grep -qx "repetition count cutoff: $(jq .repetition_cutoff "$work/out") (alpha 2^-20)" "$ev/health-tests.txt" &&
  grep -qx "adaptive proportion cutoff: $(jq .apt_cutoff "$work/out") in windows of 512 (alpha 2^-20)" "$ev/health-tests.txt"; } ||
  die "the health tests' cutoffs: $(cat "$ev/health-tests.txt")"

# Nothing is written into a directory that exists, nor through a link there; a short
# restart set is refused before a directory is made.
expect_line 1 "fipsctl: cannot write the evidence into /data/ev_a: it exists; the evidence goes into a new directory" \
  entropy-evidence /data/seq --restart /data/rows --claim 6 --out /data/ev_a
ln -s "$work" "$unit/data/link"
expect_exit 1 entropy-evidence /data/seq --restart /data/rows --claim 6 --out /data/link
[ -z "$(find "$work" -maxdepth 1 -name SHA256SUMS)" ] || die "written through the link"
# A failure part way (a folder, a sync, the rename into place) leaves nothing of the
# evidence: neither under its name nor hidden beside it. A cut leaves at most the hidden
# folder, which keeps no later run from the name.
entries() { find "$unit/data" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort; }
entries >"$work/before"
for fault in mkdirat:error=ENOSPC:when=3 fsync:error=EIO:when=4 renameat2:error=EIO; do
  [ "$(status_of traced -e "trace=${fault%%:*}" -e "inject=$fault" -- entropy-evidence /data/seq \
    --restart /data/stuck_rows --claim 6 --seed 9 --out /data/ev_fault)" = 1 ] || die "$fault: $(cat "$work/err")"
  grep -q "^fipsctl: cannot .*/data/ev_fault" "$work/err" || die "$fault is not said: $(cat "$work/err")"
  entries | diff "$work/before" - || die "$fault leaves part of the evidence"
done
[ "$(status_of traced -e trace=renameat2 -e inject=renameat2:signal=SIGKILL -- entropy-evidence /data/seq \
  --restart /data/stuck_rows --claim 6 --seed 9 --out /data/ev_fault)" = 137 ] || die "not cut: $(cat "$work/err")"
[ ! -e "$unit/data/ev_fault" ] || die "a cut evidence is in place"
[ "$(status_of run entropy-evidence /data/seq --restart /data/stuck_rows --claim 6 --seed 9 --out /data/ev_fault)" = 1 ] ||
  die "after a cut: $(cat "$work/err")"
(cd "$unit/data/ev_fault" && sha256sum --quiet -c SHA256SUMS) || die "the evidence after a cut"
expect_reply 1 'not 1,000 rows of 1,000' entropy-evidence /data/seq --restart /data/seq --claim 6 --out /data/short
[ ! -e "$unit/data/short" ] || die "a directory made for a refused restart set"
for args in "/data/seq --restart /data/rows --out /data/x" "/data/seq --claim 6 --out /data/x" \
  "/data/seq --restart /data/rows --claim 9 --out /data/x" "--restart /data/rows --claim 6 --out /data/x"; do
  # shellcheck disable=SC2086
  [ "$(status_of run entropy-evidence $args)" = 2 ] || die "$args: a usage error ($(cat "$work/err"))"
done
echo "evidence session passed"
