#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# sp800-90b against what the reference tool's programs printed and wrote for each
# option (reference_modes/, with NIST's notice): the text layouts byte for byte where
# the figures are printed in six decimals, the verbose figures and the JSON to eight
# significant digits; the conditioning table digit for digit; the column file of
# transpose; and the refusals (a FIFO, a device, a directory, too many samples, bad
# usage). With SP800_90B_REFERENCE_DIR naming the reference tool's built programs,
# it also runs them beside this program on every mode and compares (slow).
#   dropin_test.sh SP800_90B SAMPLES_DIR MODES_DIR
set -euo pipefail
tool=$1 samples=$2 modes=$3
fipsctl=$tool  # the harness's name for the program under test
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

# Every number in eight significant digits, so figures computed in another
# precision compare equal while any difference in the sixth decimal shows.
normal() { awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^-?[0-9.]+(e[-+]?[0-9]+)?[,)]?$/) { t = $i; s = ""; if (t ~ /[,)]$/) { s = substr(t, length(t)); t = substr(t, 1, length(t) - 1) } $i = sprintf("%.8g", t) s } print }' "$1"; }
# A JSON document without what describes the run, numbers to eight decimals.
json_normal() {
  jq -S 'del(.commandline, .dateTimeStamp, .toolVersion, .filename)
         | walk(if type == "number" then (tostring | tonumber * 1e8 | round / 1e8) else . end)' "$1"
}
same() {  # same WHAT EXPECTED ACTUAL
  diff -u "$2" "$3" >"$work/diff" || die "$1 differs from the reference tool's:"$'\n'"$(head -n 20 "$work/diff")"
}

cd "$work"
for name in truerand_1bit truerand_4bit; do ln -s "$samples/$name.bin" "$name.bin"; done

# The layouts printed in six decimals, byte for byte; the verbose ones to eight digits.
# The sanitizer build (quick) runs the estimators on one file and level only: the
# layouts are the same code at every level, and the estimators have tests of their own.
while IFS='|' read -r reference options; do
  quick && [ "$reference" != truerand_1bit.noniid.default.txt ] && continue
  bits=${reference#truerand_}
  bits=${bits%%bit*}
  # shellcheck disable=SC2086 # the options are words
  [ "$(status_of "$tool" non-iid $options "${reference%%.*}.bin" "$bits")" = 0 ] || die "non-iid $options: $(cat err)"
  case $reference in
    *.v1.txt | *.v2.txt | *.v3.txt) normal out >ours && normal "$modes/$reference" >theirs && same "non-iid $options" theirs ours ;;
    *) same "non-iid $options" "$modes/$reference" out ;;
  esac
done <<'EOF'
truerand_1bit.noniid.default.txt|
truerand_1bit.noniid.q.txt|-q
truerand_1bit.noniid.v1.txt|-v
truerand_1bit.noniid.v3.txt|-v -vv
truerand_4bit.noniid.c.txt|-c
truerand_4bit.noniid.l1_250000.v2.txt|-l 1,250000 -vv
EOF

# The IID track's verbose layouts on a block: every line but the shuffles' counts,
# which are random.
no_counts() { sed -E 's/^( +[a-zA-Z()0-9]+\*?) +[0-9]+ +[0-9]+ +[0-9]+$/\1/' "$1" | normal /dev/stdin; }
quick || {
  [ "$(status_of "$tool" iid -v -l 0,100000 truerand_4bit.bin 4)" = 0 ] || die "iid -v: $(cat err)"
  no_counts out >ours && no_counts "$modes/truerand_4bit.iid.l0_100000.v1.txt" >theirs && same "iid -v -l" theirs ours
  [ "$(status_of "$tool" iid -vv -l 0,100000 truerand_4bit.bin 4)" = 0 ] || die "iid -vv: $(cat err)"
  no_counts out >ours && no_counts "$modes/truerand_4bit.iid.l0_100000.v2.txt" >theirs && same "iid -vv -l" theirs ours
}

if ! quick; then
  # The JSON: every key and figure, -o after the arguments as getopt lets a script put it.
  "$tool" non-iid -q truerand_4bit.bin 4 -c -o c.json >/dev/null
  json_normal c.json >ours && json_normal "$modes/truerand_4bit.noniid.c.json" >theirs && same "non-iid -c -o" theirs ours

  # The restart tests: every line but X_cutoff (the exact critical value, 124, where the
  # reference tool's simulation gave 128) and ALPHA (computed without cancellation).
  [ "$(status_of "$tool" restart -o restart.json truerand_4bit.bin 4 3.602506)" = 0 ] || die "restart: $(cat err)"
  expect '^ALPHA: 5\.0251553006155243e-06, X_cutoff: 124$' "$(cat out)"
  grep -v '^ALPHA' out >ours && grep -v '^ALPHA' "$modes/restart_truerand_4bit.restart.default.txt" >theirs &&
    same restart theirs ours
  json_normal restart.json >ours && json_normal "$modes/restart_truerand_4bit.restart.json" >theirs &&
    same "restart -o" theirs ours
  # Each figure on a line of its own at -v -v.
  ln -s truerand_4bit.bin restart_truerand_4bit.bin
  [ "$(status_of "$tool" restart -vv restart_truerand_4bit.bin 4 3.602506)" = 0 ] || die "restart -vv: $(cat err)"
  grep -v '^ALPHA' out | normal /dev/stdin >ours &&
    grep -v '^ALPHA' "$modes/restart_truerand_4bit.restart.v2.txt" | normal /dev/stdin >theirs && same "restart -vv" theirs ours
fi

# The column data set of transpose.
"$tool" transpose truerand_4bit.bin columns.bin
[ "$(sha256sum <columns.bin | cut -d' ' -f1)" = "$(cut -d' ' -f1 "$modes/restart_truerand_4bit.column.sha256")" ] ||
  die "transpose wrote other columns"

# The conditioning table digit for digit, with its exit statuses, and its JSON.
awk '/^\$ ea_conditioning / { sub(/^\$ ea_conditioning /, ""); print }' "$modes/conditioning.txt" >cases
[ "$(wc -l <cases)" -ge 10 ] || die "the conditioning table was not read"
while read -r args; do
  # shellcheck disable=SC2086 # the arguments are words
  { "$tool" conditioning $args || true; } >ours 2>&1
  awk -v head="\$ ea_conditioning $args" '$0 == head { on = 1; next } on && /^\(exit/ { exit } on' \
    "$modes/conditioning.txt" >theirs
  same "conditioning $args" theirs ours
done <cases
for kind in vetted:-v nonvetted:-n; do
  args="5120 256 256 2560"
  [ "${kind#*:}" = -n ] && args="5120 256 256 300 0.5"
  # shellcheck disable=SC2086
  "$tool" conditioning "${kind#*:}" $args -o cond.json >/dev/null
  json_normal cond.json >ours && json_normal "$modes/conditioning.${kind%%:*}.json" >theirs &&
    same "conditioning ${kind#*:} -o" theirs ours
done
# A number that is not one, a limit broken: the usage status and no result.
for args in "-v 512 256 256 600" "-v 512 256 256 abc" "-n 512 256 256 100 1.5" "-v 5120 256 256 2560 1"; do
  # shellcheck disable=SC2086
  [ "$(status_of "$tool" conditioning $args)" = 255 ] || die "conditioning $args was taken"
  [ ! -s out ] || die "conditioning $args printed a result"
done

# What cannot be assessed is refused at once with 255: a FIFO (never waited on), a
# device, a directory, a missing file, a block past the end, more samples than the
# tracks take, and a JSON file that cannot be written.
mkfifo fifo
head -c 2000001 /dev/zero >long.bin
while IFS='|' read -r why args; do
  # shellcheck disable=SC2086
  [ "$(status_of timeout 20 "$tool" $args)" = 255 ] || die "$why: not refused with 255 ($(cat err))"
  expect '^Error: ' "$(cat err)"
done <<'EOF'
a FIFO|non-iid fifo 8
a device|iid /dev/null 8
a directory|non-iid . 8
a missing file|non-iid missing.bin 8
a block past the end|non-iid -l 4,250000 truerand_4bit.bin 4
too many samples|non-iid long.bin 1
too many samples in a block|non-iid -l 0,2000001 long.bin 1
an unwritable JSON file|non-iid -q -o missing/x.json truerand_1bit.bin 1
a directory to transpose|transpose . columns.bin
a FIFO to restart|restart fifo 4 3.5
EOF
# The limit counts the samples assessed: a block of the long file is taken.
[ "$(status_of "$tool" non-iid -q -l 1,1000 long.bin 1)" = 0 ] || die "a block of a long file: $(cat err)"
[ "$("$tool" transpose --version)" = "$("$tool" --version)" ] || die "a subcommand's --version"
for args in "" "nonsense" "nonsense --version" "non-iid" "non-iid -x truerand_1bit.bin" "non-iid truerand_1bit.bin 9" \
  "restart truerand_4bit.bin"; do
  # shellcheck disable=SC2086
  [ "$(status_of "$tool" $args)" = 255 ] || die "'$args' was taken"
done

# The full comparison: both programs on every mode, side by side.
if [ -n "${SP800_90B_REFERENCE_DIR:-}" ]; then
  ref=$SP800_90B_REFERENCE_DIR
  ln -s "$samples/truerand_8bit.bin" truerand_8bit.bin
  for name in truerand_1bit truerand_4bit truerand_8bit; do
    bits=${name#truerand_}
    bits=${bits%bit}
    for options in "" "-v" "-c" "-t -v" "-l 1,250000 -v"; do
      # shellcheck disable=SC2086
      "$tool" non-iid $options "$name.bin" "$bits" >ours.txt
      # shellcheck disable=SC2086
      "$ref/ea_non_iid" $options "$name.bin" "$bits" >theirs.txt
      normal ours.txt >ours && normal theirs.txt >theirs && same "non-iid $options $name (beside)" theirs ours
    done
  done
  "$tool" iid truerand_1bit.bin 1 >ours
  "$ref/ea_iid" truerand_1bit.bin 1 >theirs
  same "iid truerand_1bit (beside)" theirs ours
  for v in -v -vv -vvv; do
    "$tool" iid "$v" -l 0,100000 truerand_1bit.bin 1 >ours.txt
    "$ref/ea_iid" "$v" -l 0,100000 truerand_1bit.bin 1 2>/dev/null | grep -v 'of Permutation test rounds' >theirs.txt
    no_counts ours.txt >ours && no_counts theirs.txt >theirs && same "iid $v truerand_1bit (beside)" theirs ours
  done
  for h in 2.5 3.3 3.9 -v -vv -vvv -i; do
    restart_args=(truerand_4bit.bin 4 "$h")
    [[ $h == -* ]] && restart_args=("$h" truerand_4bit.bin 4 3.602506)
    { "$tool" restart "${restart_args[@]}" || true; } | grep -v '^ALPHA' >ours.txt
    { "$ref/ea_restart" "${restart_args[@]}" || true; } | grep -v '^ALPHA' >theirs.txt
    normal ours.txt >ours && normal theirs.txt >theirs && same "restart ${restart_args[*]} (beside)" theirs ours
  done
  for n_in in 1 8 64 256 640 1000 5120; do
    for n_out in 1 3 32 100 256; do
      for h_in in 0.5 20.5 63 $((n_out + 10)) $((n_out + 64)) $((n_in / 2)) "$n_in"; do
        for kind in "-v" "-n" "-v -w"; do
          args="${kind% -w} $n_in $n_out $((n_out * 2)) $h_in"
          [ "$kind" = "-v -w" ] && args="-v $n_in $n_out $((n_out / 2 + 1)) $h_in"
          [ "$kind" = -n ] && args="$args 0.97"
          # shellcheck disable=SC2086
          { "$tool" conditioning $args || true; } >ours 2>/dev/null
          # shellcheck disable=SC2086
          { "$ref/ea_conditioning" $args || true; } >theirs 2>&1
          grep -q '^(Vetted)\|^(Non-vetted)' theirs || continue  # an input the reference tool refuses
          same "conditioning $args (beside)" theirs ours
        done
      done
    done
  done
fi
finish "sp800-90b agrees with the reference tool's layouts, figures and statuses"
