#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# assess-entropy's report draws its plots with the gnuplot on the PATH, and says
# so, leaving the data and the script, when there is none.
#   report_plots_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

command -v gnuplot >/dev/null || die "gnuplot is not installed (scripts/deps.sh installs gnuplot-nox)"
run init >/dev/null
# A fixed pseudo-random data set: AES-CTR over zeros.
head -c 20000 /dev/zero | openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 \
  >"$unit/data/samples"
mkdir "$work/no-gnuplot"

# report DIR [PATH]: the report of the samples into DIR, with the PATH given (the caller's by default).
report() {
  [ "$(status_of env PATH="${2:-$PATH}" "$fipsctl" --root "$unit" assess-entropy /data/samples --non-iid \
    --report "$1")" = 0 ] || fail "the report into $1: $(cat "$work/err")"
}

report /data/drawn
drawn=$unit/data/drawn
for plot in histogram autocorrelation estimates; do
  grep -q '<svg' "$drawn/$plot.svg" 2>/dev/null || fail "gnuplot is on the PATH but drew no $plot.svg"
  grep -qF "($plot.svg)" "$drawn/report.md" || fail "the report does not show $plot.svg"
done
! grep -q 'gnuplot is not installed' "$drawn/report.md" "$work/err" || fail "gnuplot is on the PATH, said missing"

report /data/undrawn "$work/no-gnuplot"
undrawn=$unit/data/undrawn
grep -q 'gnuplot is not installed here' "$undrawn/report.md" || fail "the report does not say gnuplot is missing"
expect 'gnuplot is not installed' "$(cat "$work/err")"
for file in histogram.dat autocorrelation.dat estimates.dat plots.gp; do
  [ -s "$undrawn/$file" ] || fail "without gnuplot the report leaves no $file"
done
! compgen -G "$undrawn/*.svg" >/dev/null || fail "without gnuplot a plot was drawn"
# The script left behind draws what gnuplot would have drawn.
(cd "$undrawn" && gnuplot plots.gp) || fail "the plots' script fails"
[ -s "$undrawn/histogram.svg" ] || fail "the plots' script draws nothing"
finish "the report's plots drawn with gnuplot, and left as data and a script without it"
