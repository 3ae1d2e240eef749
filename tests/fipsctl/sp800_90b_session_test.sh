#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# assess-entropy's SP 800-90B tracks end to end on data sets collected from emulated
# tokens: a random walk that the quick track passes is found out by the non-IID
# track; random samples pass the IID track; a restart data set passes the restart
# tests; the Markdown report; the JSON keys; files too long; bad usage (exit 2).
#   sp800_90b_session_test.sh FIPSCTL EMULATED_TOKEN_RUN
set -euo pipefail
fipsctl=$1
runner=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

run init >/dev/null

# A walk steps by one: the lag and Markov-model predictors see through it.
with_token --source walk -- collect-entropy --samples 100000 --out /data/walk >/dev/null
[ "$(status_of run assess-entropy /data/walk --non-iid --claim 7 --json)" = 1 ] || die "a walk supports 7 bits"
json '.non_iid.original.lag.entropy < 1.1 and .min_entropy < 1.1 and .pass == false and .tests_pass'
json '.non_iid.original | keys == ["lag","lrs","lz78y","mcv","multi_mcw","multi_mmc","t_tuple"]'
json '.non_iid.bitstring | keys | length == 10'
json_style
# One figure per quantity: the quick check's most common value is the track's, to every digit.
mcv=$(jq .non_iid.original.mcv.entropy "$work/out")
run assess-entropy /data/walk --json >"$work/out" || true
[ "$(jq .min_entropy "$work/out")" = "$mcv" ] || die "the quick check's estimate $(jq .min_entropy "$work/out") is not the track's $mcv"
[ "$(status_of run assess-entropy /data/walk --non-iid --claim 7)" = 1 ] || die "text of the walk"
tail -n 1 "$work/out" | grep -qE '^min-entropy: 0\.[0-9]{6} bits per sample$' || die "the final figure last: $(tail -n 2 "$work/out")"
expect '^  Lag Prediction: 0\.' "$(cat "$work/out")"
[ "$(cat "$work/err")" = 'fipsctl: the assessed min-entropy falls below the claim' ] || die "why: $(cat "$work/err")"

# A stuck source has no entropy: below any claim; without one, no verdict on the source
# (exit 0, the figures are the answer), and no health tests' cutoffs, undefined at 0.
head -c 5000 /dev/zero >"$unit/data/zeros"
[ "$(status_of run assess-entropy /data/zeros --non-iid --claim 1 --json)" = 1 ] || die "a stuck source passes"
json '.min_entropy == 0 and .pass == false'
[ "$(cat "$work/err")" = 'fipsctl: the assessed min-entropy falls below the claim' ] || die "why: $(cat "$work/err")"
[ "$(status_of run assess-entropy /data/zeros --non-iid)" = 0 ] || die "no claim: $(cat "$work/err")"
expect '^verdict: none on the source, as no claim was given$' "$(cat "$work/out")"
expect '^health tests: no cutoffs, as they are undefined for a min-entropy of 0 bits per sample' "$(cat "$work/out")"
{ [ "$(status_of run assess-entropy /data/zeros --non-iid --json)" = 0 ] && json '.pass == null'; } || die "JSON without a claim"
# A certain outcome's -log2 is 0, never "-0".
printf '\000\001%.0s' $(seq 5000) >"$unit/data/alternating"
run assess-entropy /data/alternating --non-iid >"$work/out"
! grep -E -- '-0\.0+( |$)' "$work/out" || die "a negative zero in the text"
run assess-entropy /data/alternating --non-iid --json >"$work/out"
! grep -E -- '-0[,}]' "$work/out" || die "a negative zero in the JSON"

# Random samples: the IID tests pass, and so does the claim below their estimate.
with_token -- collect-entropy --samples 200000 --out /data/random >/dev/null
[ "$(status_of run assess-entropy /data/random --iid --seed 7 --claim 7 --json)" = 0 ] || die "random: $(cat "$work/err")"
json '.iid.iid and .iid.permutation.pass and .iid.chi_square_independence.pass and .iid.lrs_test.pass'
json '(.iid.permutation.tests | length) == 19 and .iid.permutation.tests.compression.statistic > 0'
json '.min_entropy == .iid.entropy and .bits == 8 and .samples == 200000 and .claim == 7'
json '.repetition_cutoff == 4 and .library_cutoff_fit == "more_lenient" and .apt_window == 512'
json '.iid.permutation.tests | has("num_directional_runs") and has("periodicity_16") and has("covariance_1")'
json_style
# --all: the lower of the two figures.
[ "$(status_of run assess-entropy /data/random --all --seed 7 --claim 6 --json --report /data/report)" = 0 ] ||
  die "--all: $(cat "$work/err")"
json '.min_entropy == ([.iid.entropy, .non_iid.entropy] | min)'
json_style
report=$unit/data/report/report.md
grep -qF "$(sha256sum "$unit/data/random" | cut -d' ' -f1)" "$report" || die "the report names the data set's SHA-256"
{ grep -q '^| LZ78Y Prediction | ' "$report" && grep -q '^| permutation: compression | ' "$report"; } || die "every figure"
grep -q '^\*\*supports the claim of 6.000000 bits per sample\*\*' "$report" || die "the verdict"
# The run's whole record: date, versions, the command line that repeats it with its
# seed, z, how the bits were chosen, every estimator's figures.
{ grep -qE '^date: [0-9-]{10}T[0-9:]{8}Z$' "$report" && grep -q '^fipsctl: ' "$report" && grep -q '^libfips: ' "$report"; } ||
  die "no date or versions"
grep -qxF 'command (repeats this run): fipsctl assess-entropy /data/random --all --claim 6 --seed 7 --report /data/report' "$report" ||
  die "no command line: $(grep command "$report")"
{ grep -qF '| z (99% bounds) | 2.5758293035489008 |' "$report" && grep -qF '| bits per sample chosen | 8, those of the largest value (255) |' "$report"; } ||
  die "no z or bits"
grep -qE '^\| Most Common Value \| [0-9.]+ \| mode [0-9]+, p_hat [0-9.]+, p_u [0-9.]+ \|$' "$report" || die "no figures"
grep -qF 'Markov, bit string × 8' "$unit/data/report/estimates.dat" || die "the bit-string scaling unsaid"
{ grep -qx "expected = 781.25" "$unit/data/report/plots.gp" && grep -qx "band = 0.004472135955" "$unit/data/report/plots.gp"; } ||
  die "the plots' expected count or noise band"
grep -qx "claim = 6" "$unit/data/report/plots.gp" || die "the claim not drawn"
[ "$(awk '{ n += $2 } END { print n }' "$unit/data/report/histogram.dat")" = 200000 ] || die "the histogram does not count every sample"
# The quick check takes --report too; a collection's record beside the file is quoted.
with_token -- collect-entropy --samples 3000 --out /data/small >/dev/null
[ "$(status_of run assess-entropy /data/small --report /data/quick)" = 0 ] || die "quick report: $(cat "$work/err")"
{ grep -q '^## Quick check' "$unit/data/quick/report.md" && grep -q '^ended: complete$' "$unit/data/quick/report.md"; } ||
  die "the quick report: $(cat "$unit/data/quick/report.md")"
for f in histogram.dat autocorrelation.dat estimates.dat plots.gp; do [ -s "$unit/data/report/$f" ] || die "no $f"; done
[ "$(wc -l <"$unit/data/report/histogram.dat")" = 256 ] || die "one histogram line per value"
if command -v gnuplot >/dev/null; then
  [ -s "$unit/data/report/histogram.svg" ] || die "gnuplot is installed but drew nothing"
else
  { grep -q 'gnuplot is not installed' "$report" && grep -q 'gnuplot is not installed' "$work/err"; } || die "say gnuplot is missing"
fi
# Only regular files take the report: a FIFO left in its directory is refused at once, never waited on.
mkdir "$unit/data/planted" && mkfifo "$unit/data/planted/histogram.dat"
[ "$(status_of timeout 60 "$fipsctl" --root "$unit" assess-entropy /data/zeros --non-iid --report /data/planted)" = 1 ] ||
  die "a FIFO in the report directory: $(cat "$work/err")"
[ "$(cat "$work/err")" = 'fipsctl: cannot write /data/planted/histogram.dat: not a regular file' ] || die "$(cat "$work/err")"
# A link among the report's names is found before anything is written.
mkdir "$unit/data/linked" && echo old >"$unit/data/linked/report.md" && ln -s /etc/passwd "$unit/data/linked/plots.gp"
[ "$(status_of run assess-entropy /data/zeros --non-iid --report /data/linked)" = 1 ] || die "a link in the report directory"
[ "$(cat "$work/err")" = 'fipsctl: cannot write /data/linked/plots.gp: not a regular file' ] || die "$(cat "$work/err")"
{ [ "$(ls "$unit/data/linked")" = "$(printf 'plots.gp\nreport.md')" ] && [ "$(cat "$unit/data/linked/report.md")" = old ]; } ||
  die "written part way: $(ls "$unit/data/linked")"

# --threads is the one count of threads the tracks run on: with 1 no thread is made, on
# any machine (the tracks once ran a second time on every CPU).
head -c 20000 "$unit/data/random" >"$unit/data/small"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -e trace=clone,clone3 -o "$work/clones" \
  "$fipsctl" --root "$unit" assess-entropy /data/small --all --seed 1 --threads 1 >/dev/null || die "--threads 1 failed"
[ ! -s "$work/clones" ] || die "--threads 1 made threads: $(head -n 3 "$work/clones")"

# On a terminal, each track's progress on standard error, taken away at the end; off
# one (every run above), nothing but the messages. The progress shows from the first
# second on: a million samples on one thread take longer than that on any machine.
# (A display alone: the sanitizers' quick runs skip its seconds of work.)
if ! quick; then
  head -c 1000000 /dev/urandom >"$unit/data/million"
  printf -v command '%q ' "$fipsctl" --root "$unit" assess-entropy /data/million --non-iid --threads 1
  script -qefc "$command" /dev/null >"$work/terminal" </dev/null
  grep -qE $'\e\\[Knon-IID track\\.\\.\\. [0-9]+ of [0-9]+ steps' "$work/terminal" ||
    die "no progress on a terminal: $(cat -A "$work/terminal" | head -c 300)"
  grep -q $'\r\e\\[Kfile: /data/million' "$work/terminal" || die "the progress line is taken away"
fi

# 1-bit samples are inferred, and take all ten estimators on themselves alone.
od -An -tu1 -v "$unit/data/random" | awk '{ for (i = 1; i <= NF; i++) printf "%c", ($i % 2) }' >"$unit/data/bits"
[ "$(status_of run assess-entropy /data/bits --non-iid --json)" = 0 ] || die "bits: $(cat "$work/err")"
json '.bits == 1 and (.non_iid.original | length) == 10 and (.non_iid.bitstring | length) == 0 and .apt_window == 1024'

# A restart data set: 1,000 rows of 1,000, one call each.
with_token -- collect-entropy --restarts 1000 --per-restart 1000 --out /data/rows >/dev/null
[ "$(status_of run assess-entropy --restart /data/rows --initial 7 --json)" = 0 ] || die "restart: $(cat "$work/err")"
json '.restart.sanity_pass and .restart.validation_pass and .restart.x_max < .restart.x_cutoff'
json '.min_entropy == ([.restart.h_rows, .restart.h_columns, .restart.h_initial] | min) and .min_entropy <= 7'
json_style
[ "$(status_of run assess-entropy --restart /data/walk --initial 7)" = 1 ] || die "a file that is not 1000 x 1000"
expect 'not 1,000 rows of 1,000' "$(cat "$work/err")"

# Only a regular file is assessed by the tracks: a FIFO is refused, never waited on, and so is a directory.
mkfifo "$unit/data/samples_fifo" && mkdir "$unit/data/samples_dir"
for file in /data/samples_fifo /data/samples_dir; do
  [ "$(status_of timeout 20 "$fipsctl" --root "$unit" assess-entropy "$file" --non-iid)" = 1 ] ||
    die "$file is assessed or waited on"
done

# Too long a file is refused, with the limit said.
head -c 2000001 /dev/zero >"$unit/data/long"
[ "$(status_of run assess-entropy /data/long --non-iid)" = 1 ] || die "too long a file is assessed"
expect 'take at most 2000000 samples' "$(cat "$work/err")"

# Bad usage.
for args in "--non-iid" "--restart /data/rows" "--restart /data/rows --initial 7 --iid" "/data/random --all --iid" \
  "/data/random --bits 9 --non-iid" "/data/random --seed 3 --report /data/r2" "/data/random --restart /data/rows --initial 3"; do
  # shellcheck disable=SC2086
  [ "$(status_of run assess-entropy $args)" = 2 ] || die "$args: a usage error ($(cat "$work/err"))"
done
echo "SP 800-90B session passed"
