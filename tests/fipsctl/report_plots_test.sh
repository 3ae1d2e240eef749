#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# assess-entropy's report draws its plots with the gnuplot on the PATH, and says
# so, leaving the data and the script, when there is none. The plots draw the
# samples' own counts and correlations, the expected count, the band of
# uncorrelated samples, the bit string's estimates scaled with the factor said,
# and the claim only when one is made.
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

# report DIR [PATH [OPTIONS...]]: the report of the samples into DIR, with the PATH given (the
# caller's by default); the assessment's JSON in $work/out.
report() {
  [ "$(status_of env PATH="${2:-$PATH}" "$fipsctl" --root "$unit" assess-entropy /data/samples --non-iid \
    --json --report "$1" "${@:3}")" = 0 ] || fail "the report into $1: $(cat "$work/err")"
}
# The figure NAME of the plots' script in DIR.
figure() { sed -n "s/^$2 = //p" "$1/plots.gp"; }
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(a != "" && d * d < 1e-12) }'; }

# check_plots DIR BITS [CLAIM]: what DIR's plots draw, against the samples read here.
check_plots() {
  local dir=$1 bits=$2 claim=${3:-} values=$((1 << $2)) samples
  samples=$(stat -c %s "$unit/data/samples")
  od -An -tu1 -v "$unit/data/samples" | awk -v k="$values" '
    { for (i = 1; i <= NF; i++) c[$i % k]++ } END { for (v = 0; v < k; v++) print v, c[v] + 0 }' >"$work/counts"
  cmp -s "$work/counts" "$dir/histogram.dat" || fail "$dir: the histogram is not of the samples' values"
  near "$(figure "$dir" expected)" "$(awk -v n="$samples" -v k="$values" 'BEGIN { print n / k }')" ||
    fail "$dir: the expected count is not samples / values: $(figure "$dir" expected)"
  sed -n "/^set output 'histogram.svg'/,/^plot/p" "$dir/plots.gp" | grep -q '^set yrange \[0:' ||
    fail "$dir: the histogram's count does not start at 0"
  # Every lag's correlation, computed here the plain way.
  od -An -tu1 -v "$unit/data/samples" | awk -v k="$values" '
    { for (i = 1; i <= NF; i++) x[n++] = $i % k }
    END {
      for (i = 0; i < n; i++) m += x[i]; m /= n
      for (i = 0; i < n; i++) v += (x[i] - m) ^ 2
      for (lag = 1; lag <= 32; lag++) {
        c = 0; for (i = 0; i + lag < n; i++) c += (x[i] - m) * (x[i + lag] - m)
        printf "%d %.8f\n", lag, c / v
      } }' >"$work/correlations"
  paste "$work/correlations" "$dir/autocorrelation.dat" | awk '{ d = $2 - $4; if ($1 != $3 || d * d > 1e-14) bad++ }
    END { exit NR != 32 || bad > 0 }' || fail "$dir: the autocorrelation is not the samples'"
  near "$(figure "$dir" band)" "$(awk -v n="$samples" 'BEGIN { print 2 / sqrt(n) }')" ||
    fail "$dir: the band is not 2/sqrt(N): $(figure "$dir" band)"
  # Each bit-string bar ends at the assessment's figure per bit times the bits per sample,
  # and says so; 1-bit samples have no bit string and nothing scaled.
  jq -r '.non_iid.bitstring // {} | .[] | select(.applies) | .entropy' "$work/out" | sort >"$work/per-bit"
  awk -F'"' -v bits="$bits" '$5 == " 2" {
      split($1, f, " "); per_bit = $4; sub(/^.*\(/, "", per_bit); sub(/ per bit\)$/, "", per_bit)
      d = f[2] - per_bit * bits; if (d * d > 1e-10 || $2 !~ (" × " bits "$")) bad++; print per_bit }
    END { exit bad > 0 }' "$dir/estimates.dat" | sort >"$work/drawn-per-bit" ||
    fail "$dir: a bit-string bar is not its figure per bit × $bits, said: $(cat "$dir/estimates.dat")"
  paste "$work/per-bit" "$work/drawn-per-bit" | awk '{ d = $1 - $2; if (NF != 2 || d * d > 1e-12) bad++ }
    END { exit bad > 0 }' || fail "$dir: the bit-string bars are not the assessment's figures"
  if [ "$bits" -gt 1 ]; then
    grep -q "^set xlabel .*bits per bit × $bits" "$dir/plots.gp" || fail "$dir: the bit string's scaling is not said"
  else
    ! grep -q '×' "$dir/plots.gp" || fail "$dir: 1-bit samples have nothing scaled"
  fi
  awk -F'"' -v h="$(jq .min_entropy "$work/out")" '$2 == "assessed" { split($1, f, " "); d = f[2] - h; ok = d * d < 1e-12 }
    END { exit !ok }' "$dir/estimates.dat" || fail "$dir: the assessed bar is not the assessment's figure"
  # Drawn: the key names the expected count, the band and the claim only when there is one.
  grep -q '>expected<' "$dir/histogram.svg" || fail "$dir: no expected count drawn"
  grep -q '±2/√N' "$dir/autocorrelation.svg" || fail "$dir: no band drawn"
  if [ -n "$claim" ]; then
    near "$(figure "$dir" claim)" "$claim" || fail "$dir: the claim drawn is not $claim"
    grep -q '>claim<' "$dir/estimates.svg" || fail "$dir: the claim of $claim is not drawn"
  else
    ! grep -qi claim "$dir/plots.gp" "$dir/estimates.svg" || fail "$dir: a claim drawn where none is made"
  fi
}

report /data/drawn
drawn=$unit/data/drawn
for plot in histogram autocorrelation estimates; do
  grep -q '<svg' "$drawn/$plot.svg" 2>/dev/null || fail "gnuplot is on the PATH but drew no $plot.svg"
  grep -qF "($plot.svg)" "$drawn/report.md" || fail "the report does not show $plot.svg"
done
! grep -q 'gnuplot is not installed' "$drawn/report.md" "$work/err" || fail "gnuplot is on the PATH, said missing"
check_plots "$drawn" 8
report /data/claimed "$PATH" --claim 1
check_plots "$unit/data/claimed" 8 1
report /data/one-bit "$PATH" --bits 1
check_plots "$unit/data/one-bit" 1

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
