#!/usr/bin/env bash
# Times the library's file work against the standard tools on the same data, in
# the same run, and reports each as a ratio (library / tool; below 1 is faster)
# with the peak memory of both at two input sizes.
#
#   bench/run.sh                  all cases
#   bench/run.sh md5 copy         only these (tree_large_files tree_small_files md5 copy
#                                 lookahead entropy selftests seeding event_log zeroization)
#   RUNS=9 bench/run.sh           more runs per figure (the best run counts)
#   bench/run.sh --report DIR     also DIR/report.md (the table in Markdown) and PNG plots
#                                 of time and peak memory against input size (1 MiB..1 GiB,
#                                 1,000..100,000 files); needs gnuplot
#   bench/run.sh --quick ...      smaller sizes everywhere (up to 64 MiB, 10,000 files), so
#                                 that a whole report takes minutes
#
# A case is one function that makes its data and prints its rows with `row`.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
MB=$((1024 * 1024))

report=
quick=
cases=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --report)
      [[ $# -ge 2 ]] || { echo "bench: --report needs a directory" >&2; exit 2; }
      report=$2
      shift 2
      ;;
    --quick) quick=1; shift ;;
    -*) echo "bench: unknown option $1" >&2; exit 2 ;;
    *) cases+=("$1"); shift ;;
  esac
done
if [[ -n $report ]]; then
  command -v gnuplot >/dev/null || { echo "bench: the report's plots need gnuplot (apt-get install gnuplot-nox)" >&2; exit 2; }
  mkdir -p "$report"
  report=$(cd "$report" && pwd)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
# The build's own output is shown only when it fails.
quiet() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }; }
quiet cmake --preset default
quiet cmake --build build/default -j2 --target fipsctl bench_seal bench_md5 bench_copy bench_lookahead \
  bench_lookahead_floor bench_tree bench_tree_floor bench_micro bench_zero bench_seed
bin=$PWD/build/default/bench
fipsctl=$PWD/build/default/tools/fipsctl/fipsctl

unit=$work/unit
"$fipsctl" --root "$unit" init >/dev/null
"$fipsctl" --root "$unit" fips-cc on >/dev/null
key=$(head -c 16 "$unit/sim/key_phrase" | od -An -tx1 | tr -d ' \n')

# Best wall time in seconds over RUNS runs, after one run that warms the cache.
# Output goes to a file, not /dev/null: grep stops at its first match when it
# sees its output thrown away.
best() {
  "$@" >"$work/out" 2>&1 || true  # grep -c answers 1 when it counts nothing
  local best_ns=
  for _ in $(seq "$RUNS"); do
    local start end
    start=$(date +%s%N)
    "$@" >"$work/out" 2>&1 || true
    end=$(date +%s%N)
    local ns=$((end - start))
    if [[ -z $best_ns || $ns -lt $best_ns ]]; then best_ns=$ns; fi
  done
  awk -v ns="$best_ns" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# Peak resident memory in KiB of one run.
peak_kib() { { /usr/bin/time -f %M "$@" 2>&1 >"$work/out" || true; } | tail -n 1; }

# Every row also goes to $work/rows (tab-separated) for the report; `versus`
# names what the case is measured against.
versus=
row() {  # case, input, library seconds, tool seconds ("" for none), library KiB, tool KiB
  awk -v c="$1" -v i="$2" -v l="$3" -v t="$4" -v lm="$5" -v tm="$6" -v v="$versus" -v rows="$work/rows" '
    BEGIN {
      r = t == "" ? "-" : sprintf("%.3f", l / t)
      ts = t == "" ? "-" : sprintf("%.4f", t)
      printf "%-44s %-16s %9.4f %9s %7s %10s %10s\n", c, i, l, ts, r, lm, tm
      printf "%s\t%s\t%s\t%.4f\t%s\t%s\t%s\t%s\n", c, i, v, l, ts, r, lm == "" ? "-" : lm, tm == "" ? "-" : tm >>rows
    }'
}

# A point of a plot: series file, case, input size, seconds, peak KiB.
point() { [[ -z $report ]] || printf '%s\t%s\t%s\t%s\n' "$2" "$3" "$4" "$5" >>"$work/$1"; }

fail() { echo "bench: $*" >&2; exit 1; }

# A file of pseudo-random bytes.
make_file() { openssl rand -out "$1" "$2"; }

# The tree's files in walk order: byte order of the names, hidden entries left out.
walk_order() { (cd "$1" && LC_ALL=C find . -name '.*' ! -name . -prune -o -type f -print | LC_ALL=C sort); }

tool_hmac() { openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" -r "$1"; }
tool_tree_hmac() { (cd "$1" && walk_order . | xargs -d '\n' cat | openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" -r); }

# Input sizes of the sweeps the plots are drawn from.
if [[ -n $quick ]]; then
  sizes_mib=(1 4 16 64)
  file_counts=(1000 3000 10000)
  lookahead_mib=64
else
  sizes_mib=(1 4 16 64 256 1024)
  file_counts=(1000 3000 10000 30000 100000)
  lookahead_mib=256
fi
# A size in MiB as a row's input.
label_mib() { if [[ $1 -ge 1024 ]]; then echo "$(($1 / 1024)) GiB"; else echo "$1 MiB"; fi; }

# Seals the tree at $1 as the unit's /data/config and times the check against
# the tool over the same bytes, once concatenated (the digest alone) and once
# read from the tree by cat (the same job as the walk). Sets `tree_s` and
# `tree_kib` to the library's figures.
tree_case() {
  local name=$1 tree=$2 label=$3
  rm -rf "$unit/data/config"
  mv "$tree" "$unit/data/config"
  local flat=$work/flat
  (cd "$unit/data/config" && walk_order . | xargs -d '\n' cat) >"$flat"
  "$bin/bench_seal" "$unit" seal || fail "$name: the seal failed"
  local sealed
  sealed=$(od -An -tx1 "$unit/data/etc/fips_vpn_cfg_hashs.dat" | tr -d ' \n')
  [[ $sealed == "$(tool_hmac "$flat" | cut -d' ' -f1)" ]] || fail "$name: the seal differs from openssl's HMAC"
  tree_s=$(best "$bin/bench_seal" "$unit" check)
  tree_kib=$(peak_kib "$bin/bench_seal" "$unit" check)
  versus="openssl dgst -hmac over the joined bytes"
  row "$name" "$label" "$tree_s" "$(best tool_hmac "$flat")" \
    "$tree_kib" "$(peak_kib openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" "$flat")"
  if [[ ${4:-} == with-cat ]]; then
    versus="cat over the tree in walk order | openssl"
    row "$name" "$label" "$tree_s" "$(best tool_tree_hmac "$unit/data/config")" "" ""
  fi
  rm -f "$flat"
}

case_tree_large_files() {
  for size in "${sizes_mib[@]}"; do
    local tree=$work/tree
    mkdir -p "$tree/vpn"
    for i in 1 2 3 4; do make_file "$tree/vpn/f$i" $((size * MB / 4)); done
    tree_case "tree digest, large files" "$tree" "4 files, $(label_mib "$size")"
    point bytes.dat "tree digest, 4 large files" "$size" "$tree_s" "$tree_kib"
  done
}

# COUNT files of 1 KiB, 100 to a directory, cut from one pool of random bytes.
make_small_tree() {
  local tree=$1 count=$2
  make_file "$work/pool" $((count * 1024))
  local dirs=$(((count + 99) / 100))
  for d in $(seq 0 $((dirs - 1))); do
    mkdir -p "$tree/d$d"
    dd if="$work/pool" bs=102400 skip="$d" count=1 status=none | (cd "$tree/d$d" && split -a 2 -d -b 1024 - part)
  done
  rm -f "$work/pool"
}

case_tree_small_files() {
  for count in "${file_counts[@]}"; do
    local tree=$work/tree
    make_small_tree "$tree" "$count"
    local label="$count x 1 KiB"
    tree_case "tree digest, small files" "$tree" "$label" with-cat
    point files.dat "tree digest, small files" "$count" "$tree_s" "$tree_kib"
    # The walk itself against the plain C walk of the same tree, with and
    # without the regular-file check the library keeps.
    local floor_out
    floor_out=$("$bin/bench_tree_floor" "$key" "$unit/data/config")
    [[ $floor_out == "$("$bin/bench_tree" "$unit")" &&
      $floor_out == "$("$bin/bench_tree_floor" --check "$key" "$unit/data/config")" ]] ||
      fail "tree: the walks disagree on the digest"
    local walk_s floor_s checked_s floor_kib
    walk_s=$(best "$bin/bench_tree" "$unit")
    floor_s=$(best "$bin/bench_tree_floor" "$key" "$unit/data/config")
    checked_s=$(best "$bin/bench_tree_floor" --check "$key" "$unit/data/config")
    floor_kib=$(peak_kib "$bin/bench_tree_floor" "$key" "$unit/data/config")
    point files.dat "tree walk" "$count" "$walk_s" "$(peak_kib "$bin/bench_tree" "$unit")"
    point files.dat "plain C walk (floor)" "$count" "$floor_s" "$floor_kib"
    point files.dat "plain C walk + fstat" "$count" "$checked_s" \
      "$(peak_kib "$bin/bench_tree_floor" --check "$key" "$unit/data/config")"
    versus="plain C walk: openat, read, close + HMAC"
    row "tree walk" "$label" "$walk_s" "$floor_s" "$(peak_kib "$bin/bench_tree" "$unit")" "$floor_kib"
    versus="the same plain C walk + fstat, regular files only"
    row "tree walk" "$label" "$walk_s" "$checked_s" "" ""
    rm -rf "$unit/data/config"
  done
}

case_md5() {
  for size in "${sizes_mib[@]}"; do
    local file=$work/md5.dat
    make_file "$file" $((size * MB))
    [[ $("$bin/bench_md5" "$unit" "$file" | cut -d' ' -f1) == $(md5sum "$file" | cut -d' ' -f1) ]] ||
      fail "md5: get_file_md5 differs from md5sum"
    local lib_s lib_kib
    lib_s=$(best "$bin/bench_md5" "$unit" "$file")
    lib_kib=$(peak_kib "$bin/bench_md5" "$unit" "$file")
    versus="md5sum"
    row "get_file_md5" "$(label_mib "$size")" "$lib_s" "$(best md5sum "$file")" "$lib_kib" "$(peak_kib md5sum "$file")"
    point bytes.dat "get_file_md5" "$size" "$lib_s" "$lib_kib"
    rm -f "$file"
  done
}

cp_and_sync() { cp "$1" "$2" && sync "$2"; }

case_copy() {
  for size in "${sizes_mib[@]}"; do
    local src=$work/copy.src dst=$work/copy.dst
    make_file "$src" $((size * MB))
    if ! "$bin/bench_copy" "$unit" "$src" "$dst" || ! cmp -s "$src" "$dst"; then fail "copy: the copy differs"; fi
    local lib_s lib_kib
    lib_s=$(best "$bin/bench_copy" "$unit" "$src" "$dst")
    lib_kib=$(peak_kib "$bin/bench_copy" "$unit" "$src" "$dst")
    versus="cp && sync"
    row "fips_copyfile" "$(label_mib "$size")" "$lib_s" "$(best cp_and_sync "$src" "$dst")" \
      "$lib_kib" "$(peak_kib cp "$src" "$dst")"
    point bytes.dat "fips_copyfile" "$size" "$lib_s" "$lib_kib"
    rm -f "$src" "$dst"
  done
}

# Configuration text for the look-ahead, SIZE MiB of it on standard output.
# `yes` repeats a whole stanza, so making 256 MiB takes a moment only.
kStanza='config firewall address
    edit "host"
        set subnet 10.0.0.1 255.255.255.255
    next
end'
kBlock='config system fips-cc
    set status enable
end'
# Lines that begin as the status line does, none of them it, and no "end".
kNearStatus='    set status disable
    set src-vis enable
    set status enabl
    set schedule always
    set service "HTTPS"'
# Text without "end" anywhere.
kNoEnd='    set subnet 10.0.0.1 255.255.255.255
    set comments "host"'
# yes ends on the broken pipe, which is no failure here.
filler() { { yes "$1" || true; } | head -c $(($2 * MB)); }

# The look-ahead's input shapes: where the block stands, or what surrounds it.
make_shape() {
  local shape=$1 size=$2
  case $shape in
    early) printf '%s\n' "$kBlock"; filler "$kStanza" "$size" ;;
    late) filler "$kStanza" "$size"; printf '%s\n' "$kBlock" ;;
    absent) filler "$kStanza" "$size" ;;
    no-end) printf 'config system fips-cc\n'; filler "$kNoEnd" "$size" ;;
    near-status) printf 'config system fips-cc\n'; filler "$kNearStatus" "$size" ;;
    one-line) filler "$kNoEnd" "$size" | tr '\n' ' '; printf '%s' "$kBlock" | tr '\n' ' ' ;;
  esac
}
# What the first check answers on each shape with the unit out of FIPS-CC mode.
expected_lookahead() { case $1 in early | late | one-line) echo -1 ;; *) echo 0 ;; esac; }

# Best time in seconds over RUNS runs of a driver that reports its own
# "elapsed_us N" on standard error: the work alone, without the start of the
# process.
best_elapsed() {
  local best_us=
  for _ in $(seq "$RUNS"); do
    local us
    us=$("$@" 2>&1 >/dev/null | awk '$1 == "elapsed_us" { print $2 }')
    [[ -n $us ]] || fail "$1: no elapsed_us"
    if [[ -z $best_us || $us -lt $best_us ]]; then best_us=$us; fi
  done
  awk -v us="$best_us" 'BEGIN { printf "%.4f", us / 1e6 }'
}

# One look-ahead file: the result checked, then both checks timed against grep,
# and the call alone against the floor, a read in 64 KiB pieces with memchr
# over each (bench/lookahead_floor.c).
lookahead_rows() {
  local shape=$1 size=$2 file=$work/lookahead.conf
  make_shape "$shape" "$size" >"$file"
  [[ $("$bin/bench_lookahead" "$file" 2>/dev/null) == "fips_status_lookahead $(expected_lookahead "$shape")" ]] ||
    fail "lookahead: a wrong result on the shape $shape"
  local grep_s grep_kib floor_s floor_kib
  grep_s=$(best grep -F -c "config system fips-cc" "$file")
  grep_kib=$(peak_kib grep -F -c "config system fips-cc" "$file")
  floor_s=$(best_elapsed "$bin/bench_lookahead_floor" "$file")
  floor_kib=$(peak_kib "$bin/bench_lookahead_floor" "$file")
  for check in "" v53; do
    lookahead_s=$(best "$bin/bench_lookahead" "$file" $check)
    lookahead_kib=$(peak_kib "$bin/bench_lookahead" "$file" $check)
    versus="grep -F -c"
    row "fips_status_lookahead${check:+_v53}, $shape" "$(label_mib "$size")" "$lookahead_s" "$grep_s" \
      "$lookahead_kib" "$grep_kib"
    versus="read in 64 KiB pieces + memchr, the call alone"
    row "fips_status_lookahead${check:+_v53}, $shape" "$(label_mib "$size")" \
      "$(best_elapsed "$bin/bench_lookahead" "$file" $check)" "$floor_s" "" "$floor_kib"
  done
  rm -f "$file"
}

case_lookahead() {
  local table=${LOOKAHEAD_MIB:-$lookahead_mib}
  # What the driver's process holds on a file of one line: the larger files'
  # peaks are read against it.
  local line=$work/line.conf
  printf 'config system fips-cc set status enable end\n' >"$line"
  versus="-"
  row "fips_status_lookahead, one line" "44 B" "$(best "$bin/bench_lookahead" "$line")" "" \
    "$(peak_kib "$bin/bench_lookahead" "$line")" ""
  rm -f "$line"
  for shape in early late absent no-end near-status one-line; do
    lookahead_rows "$shape" "$table"
    [[ $shape != late ]] || point lookahead.dat "fips_status_lookahead_v53, late" "$table" "$lookahead_s" "$lookahead_kib"
  done
  # Cost against size on the shape that reads the whole file.
  for size in "${sizes_mib[@]}"; do
    [[ $size -ne $table ]] || continue
    lookahead_rows late "$size"
    point lookahead.dat "fips_status_lookahead_v53, late" "$size" "$lookahead_s" "$lookahead_kib"
  done
  # In size order, as the plot draws its line.
  [[ -z $report ]] || sort -t$'\t' -k2,2n "$work/lookahead.dat" >>"$work/bytes.dat"
}

# In-memory checks, timed inside one process against the plain calls; bench_micro
# prints the two times.
micro_row() {  # case name, input, bench_micro case[, unit]
  local on=${4:-$unit} times
  times=$("$bin/bench_micro" "$on" "$3") || fail "$1: the driver failed"
  row "$1" "$2" "${times% *}" "${times#* }" "$(peak_kib "$bin/bench_micro" "$on" "$3")" ""
}

case_entropy() {
  versus="memchr over the same bytes"
  micro_row "repetition count test" "64 MiB" rct
  versus="OpenSSL HMAC(), same block"
  micro_row "HMAC conditioning" "640 B x 100,000" hmac
}

# The RSA test only runs with FIPS mode on, which `enable` sets.
case_selftests() {
  local fips=$work/fips-unit
  "$fipsctl" --root "$fips" init >/dev/null
  "$fipsctl" --root "$fips" enable >/dev/null
  versus="RSA_sign, RSA_verify, encrypt, decrypt"
  micro_row "fips_rsa_consistency_test" "2048-bit key x 50" rsa "$fips"
  versus="DH_check_pub_key"
  micro_row "fips_check_dh_public_key" "ffdhe2048 x 2,000" dh "$fips"
  rm -rf "$fips"
}

# A seeding run on the simulator: the token not used, so the fallback seeds.
case_seeding() {
  if ! nm -D --defined-only "$PWD/build/default/src/libfips.so" | grep -qw init_seeds_prng; then
    echo "bench: init_seeds_prng is not in the library yet; no seeding row" >&2
    return 0
  fi
  local seeding=$work/seeding
  "$fipsctl" --root "$seeding" init >/dev/null
  "$fipsctl" --root "$seeding" fips-cc on >/dev/null
  "$fipsctl" --root "$seeding" token-mode 2 >/dev/null
  local per_call
  per_call=$("$bin/bench_seed" "$seeding" 100) || fail "seeding: the driver failed"
  versus=
  row "init_seeds_prng (no token)" "one seed" "$per_call" "" "$(peak_kib "$bin/bench_seed" "$seeding" 100)" ""
  rm -rf "$seeding"
}

# The simulator's logs never rotate: the commands that read them (the last events,
# status, a seeding's marks) against tail on a log of the size given.
case_event_log() {
  local log_unit=$work/log_unit sizes=(16 256)
  [[ -z $quick ]] || sizes=(16 64)
  "$fipsctl" --root "$log_unit" init >/dev/null
  "$fipsctl" --root "$log_unit" token-mode 2 >/dev/null
  local line='2026-01-01T00:00:00Z id=10000038 level=5 category=daemon Seeding successfully from the old method'
  for size in "${sizes[@]}"; do
    local events=$log_unit/sim/events.log
    { yes "$line" || true; } | head -c $((size * MB)) | head -n -1 >"$events"
    [[ $("$fipsctl" --root "$log_unit" events --last 5 | sed 's/^  //') == $(tail -n 5 "$events") ]] ||
      fail "event log: events --last 5 differs from tail -n 5"
    versus="tail -n 5"
    local tail_s tail_kib
    tail_s=$(best tail -n 5 "$events")
    tail_kib=$(peak_kib tail -n 5 "$events")
    for command in "events --last 5" status seed; do
      # shellcheck disable=SC2086
      row "fipsctl $command" "$(label_mib "$size") log" "$(best "$fipsctl" --root "$log_unit" $command)" \
        "$tail_s" "$(peak_kib "$fipsctl" --root "$log_unit" $command)" "$tail_kib"
    done
  done
  rm -rf "$log_unit"
}

case_zeroization() {
  local sizes=(16 64)
  [[ -n $quick ]] || sizes=(64 256)
  for size in "${sizes[@]}"; do
    local file=$work/zero.dat
    make_file "$file" $((size * MB))
    if ! "$bin/bench_zero" "$unit" "$file" || ! cmp -s -n $((size * MB)) "$file" /dev/zero; then
      fail "zeroization: not all zeros"
    fi
    versus="shred -n 0 -z"
    row "fips_zero_file" "$(label_mib "$size")" "$(best "$bin/bench_zero" "$unit" "$file")" \
      "$(best shred -n 0 -z "$file")" "$(peak_kib "$bin/bench_zero" "$unit" "$file")" "$(peak_kib shred -n 0 -z "$file")"
    rm -f "$file"
  done
}

# The report: the rows as a Markdown table, and the sweeps as plots.
write_report() {
  local md=$report/report.md
  {
    echo "| case | input | measured against | library s | tool s | ratio | library KiB | tool KiB |"
    echo "|---|---|---|--:|--:|--:|--:|--:|"
    # A bar inside a cell would end it.
    awk -F '\t' '{ for (i = 1; i <= NF; i++) gsub(/\|/, "\\|", $i)
                   printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3 == "" ? "-" : $3, $4, $5, $6, $7, $8 }' \
      "$work/rows"
    echo
    echo "Ratio: library / tool, best of $RUNS runs, whole-process wall time (in-process for the"
    echo "repetition count, HMAC, RSA and DH rows); KiB: peak resident memory."
    echo "$(date -u +%Y-%m-%d), $(nproc) CPUs, $(uname -sr)${quick:+, quick sizes}."
  } >"$md"
  local series
  for series in bytes files; do
    [[ -s $work/$series.dat ]] || continue
    local xlabel="input (MiB)"
    [[ $series == files ]] && xlabel="files of 1 KiB"
    local what column unit
    for what in time memory; do
      if [[ $what == time ]]; then column=2 unit="wall time (s)"; else column=3 unit="peak memory (KiB)"; fi
      # One block per case, as gnuplot's index wants them.
      sort -s -t$'\t' -k1,1 "$work/$series.dat" |
        awk -F '\t' '$1 != last { if (NR > 1) printf "\n\n"; printf "\"%s\"\n", $1; last = $1 } { print $2 "\t" $3 "\t" $4 }' \
          >"$work/$series.plot"
      local blocks
      blocks=$(cut -f1 "$work/$series.dat" | sort -u | wc -l)
      gnuplot <<GNUPLOT
set terminal pngcairo noenhanced size 900,600
set output "$report/${what}_vs_${series}.png"
set logscale x
$(if [[ $what == time ]]; then echo "set logscale y"; else echo "set yrange [0:*]"; fi)
set xlabel "$xlabel"
set ylabel "$unit"
set key below
set grid
plot for [i=0:$((blocks - 1))] "$work/$series.plot" index i using 1:$column with linespoints title columnheader(1)
GNUPLOT
      echo "![${what} against ${series}](${what}_vs_${series}.png)" >>"$md"
    done
  done
  echo "bench: wrote $md" >&2
}

: >"$work/rows"
printf "%-44s %-16s %9s %9s %7s %10s %10s\n" case input "library s" "tool s" ratio "lib KiB" "tool KiB"
[[ ${#cases[@]} -gt 0 ]] || cases=(tree_large_files tree_small_files md5 copy lookahead entropy selftests seeding event_log zeroization)
for name in "${cases[@]}"; do
  declare -F "case_$name" >/dev/null || fail "no case $name"
  "case_$name"
done
[[ -z $report ]] || write_report
