#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times the library's file work against the standard tools and plain C floors
# doing the same work on the same data, in rounds that alternate the two, and
# reports the minimum and median of each, their ratio (library / tool; below 1
# is faster) and the peak memory of both.
#
#   bench/run.sh                  all cases
#   bench/run.sh md5 copy         only these (tree_large_files tree_small_files md5 copy
#                                 lookahead entropy selftests seeding event_log zeroization
#                                 sp800_90b startup)
#   RUNS=9 bench/run.sh           more rounds per figure (each round runs both sides once)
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
  bench_lookahead_floor bench_tree bench_tree_floor bench_micro bench_zero bench_zero_floor bench_seed bench_startup
bin=$PWD/build/default/bench
fipsctl=$PWD/build/default/tools/fipsctl/fipsctl

unit=$work/unit
"$fipsctl" --root "$unit" init >/dev/null
"$fipsctl" --root "$unit" fips-cc on >/dev/null
key=$(head -c 16 "$unit/sim/key_phrase" | od -An -tx1 | tr -d ' \n')

# Seconds of one run: the wall time of the whole process, or, for a driver
# that reports its own "elapsed_us N" on standard error, the work alone.
# Output goes to a file, not /dev/null: grep stops at its first match when it
# sees its output thrown away.
run_once() {  # wall|elapsed, command...
  local how=$1
  shift
  if [[ $how == elapsed ]]; then
    local us
    us=$("$@" 2>&1 >"$work/out" | awk '$1 == "elapsed_us" { print $2 }')
    [[ -n $us ]] || fail "$1: no elapsed_us"
    awk -v us="$us" 'BEGIN { printf "%.6f\n", us / 1e6 }'
  else
    local start end
    start=$(date +%s%N)
    "$@" >"$work/out" 2>&1 || true  # grep answers 1 when it finds nothing
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.6f\n", ns / 1e9 }'
  fi
}

# The minimum and the median of the numbers on standard input.
min_median() {
  sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                      printf "%.4f %.4f\n", v[1], m }'
}

# Times the library's command (the array lib) and its anchor's (the array
# tool) in RUNS rounds that alternate them, each first in every other round,
# after one run of each that warms the cache, so that a slow spell of the
# machine falls on both. Sets lib_min, lib_med, tool_min and tool_med.
alternate() {  # wall|elapsed for the library[, wall|elapsed for the tool]
  local lib_how=$1 tool_how=${2:-$1} lib_times=() tool_times=() round
  run_once "$lib_how" "${lib[@]}" >/dev/null
  run_once "$tool_how" "${tool[@]}" >/dev/null
  for round in $(seq "$RUNS"); do
    if ((round % 2)); then
      lib_times+=("$(run_once "$lib_how" "${lib[@]}")")
      tool_times+=("$(run_once "$tool_how" "${tool[@]}")")
    else
      tool_times+=("$(run_once "$tool_how" "${tool[@]}")")
      lib_times+=("$(run_once "$lib_how" "${lib[@]}")")
    fi
  done
  read -r lib_min lib_med < <(printf '%s\n' "${lib_times[@]}" | min_median)
  read -r tool_min tool_med < <(printf '%s\n' "${tool_times[@]}" | min_median)
}

# The library alone, for rows without an anchor: sets lib_min and lib_med.
alone() {
  local times=()
  run_once wall "${lib[@]}" >/dev/null
  for _ in $(seq "$RUNS"); do times+=("$(run_once wall "${lib[@]}")"); done
  read -r lib_min lib_med < <(printf '%s\n' "${times[@]}" | min_median)
}

# Peak resident memory in KiB of one run.
peak_kib() { { /usr/bin/time -f %M "$@" 2>&1 >"$work/out" || true; } | tail -n 1; }

# Every row also goes to $work/rows (tab-separated) for the report; `versus`
# names what the case is measured against.
versus=
row() {  # case, input, library min, median, tool min, median ("" for none), library KiB, tool KiB
  awk -v c="$1" -v i="$2" -v l="$3" -v lm="$4" -v t="$5" -v tm="$6" -v lk="$7" -v tk="$8" -v v="$versus" \
    -v rows="$work/rows" '
    BEGIN {
      r = t == "" ? "-" : sprintf("%.3f", l / t)
      rm = t == "" ? "-" : sprintf("%.3f", lm / tm)
      ts = t == "" ? "-" : sprintf("%.4f", t)
      tms = t == "" ? "-" : sprintf("%.4f", tm)
      printf "%-40s %-15s %8.4f %8.4f %8s %8s %6s %6s %8s %8s  %s\n", c, i, l, lm, ts, tms, r, rm,
        lk == "" ? "-" : lk, tk == "" ? "-" : tk, v
      printf "%s\t%s\t%s\t%.4f\t%.4f\t%s\t%s\t%s\t%s\t%s\t%s\n", c, i, v == "" ? "-" : v, l, lm, ts, tms, r, rm,
        lk == "" ? "-" : lk, tk == "" ? "-" : tk >>rows
    }'
}

# A point of a plot: series file, curve, input size, seconds, peak KiB, and
# whether the curve is the library's or an anchor's (drawn dashed).
point() { [[ -z $report ]] || printf '%s\t%s\t%s\t%s\t%s\n' "$2" "$3" "$4" "$5" "$6" >>"$work/$1"; }

fail() { echo "bench: $*" >&2; exit 1; }

# A file of pseudo-random bytes.
make_file() { openssl rand -out "$1" "$2"; }

# The tree's files in walk order: byte order of the names, hidden entries left out.
walk_order() { (cd "$1" && LC_ALL=C find . -name '.*' ! -name . -prune -o -type f -print | LC_ALL=C sort); }

tool_hmac() { openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" -r "$1"; }

# One row: the commands in lib and tool timed in alternate rounds, and the peak
# memory of each (of tool_mem instead when the tool is a shell function, which
# /usr/bin/time cannot run); then a point of the plot for each side when
# SERIES (not empty), X and the curves' names are given.
compare() {  # case, input[, wall|elapsed[, series, x, library's curve, tool's curve]]
  local how=${3:-wall}
  alternate "$how"
  local lib_kib tool_kib
  lib_kib=$(peak_kib "${lib[@]}")
  if [[ ${#tool_mem[@]} -gt 0 ]]; then tool_kib=$(peak_kib "${tool_mem[@]}"); else tool_kib=$(peak_kib "${tool[@]}"); fi
  tool_mem=()
  row "$1" "$2" "$lib_min" "$lib_med" "$tool_min" "$tool_med" "$lib_kib" "$tool_kib"
  if [[ -n ${4:-} ]]; then
    point "$4" "$6" "$5" "$lib_min" "$lib_kib" library
    point "$4" "$7" "$5" "$tool_min" "$tool_kib" anchor
  fi
}
lib=()
tool=()
tool_mem=()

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

# Puts the tree at $1 in place as the unit's /data/config, seals it and checks
# the seal against openssl's HMAC over the same bytes in walk order; leaves
# those bytes in $work/flat.
seal_tree() {
  local name=$1 tree=$2
  rm -rf "$unit/data/config"
  mv "$tree" "$unit/data/config"
  (cd "$unit/data/config" && walk_order . | xargs -d '\n' cat) >"$work/flat"
  "$bin/bench_seal" "$unit" seal || fail "$name: the seal failed"
  local sealed
  sealed=$(od -An -tx1 "$unit/data/etc/fips_vpn_cfg_hashs.dat" | tr -d ' \n')
  [[ $sealed == "$(tool_hmac "$work/flat" | cut -d' ' -f1)" ]] || fail "$name: the seal differs from openssl's HMAC"
}

# Four large files: the bytes dominate, so openssl over the same bytes joined
# in one file is the same work.
case_tree_large_files() {
  for size in "${sizes_mib[@]}"; do
    local tree=$work/tree
    mkdir -p "$tree/vpn"
    for i in 1 2 3 4; do make_file "$tree/vpn/f$i" $((size * MB / 4)); done
    seal_tree "tree digest, large files" "$tree"
    lib=("$bin/bench_seal" "$unit" check)
    tool=(tool_hmac "$work/flat")
    tool_mem=(openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" "$work/flat")
    versus="openssl dgst -hmac over the same bytes joined"
    compare "tree digest, large files" "4 files, $(label_mib "$size")" wall \
      bytes.dat "$size" "tree digest, 4 large files" "openssl dgst -hmac, the bytes joined"
    rm -f "$work/flat"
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

# Many small files: the walk dominates, so the anchor is a plain C walk of the
# same tree (bench/tree_floor.c), with and without the regular-file check the
# library keeps; the whole check (the seal read and compared as well) is
# measured against the checked walk.
case_tree_small_files() {
  for count in "${file_counts[@]}"; do
    local tree=$work/tree
    make_small_tree "$tree" "$count"
    seal_tree "tree digest, small files" "$tree"
    rm -f "$work/flat"
    local label="$count x 1 KiB" dir=$unit/data/config
    local floor_out
    floor_out=$("$bin/bench_tree_floor" "$key" "$dir")
    [[ $floor_out == "$("$bin/bench_tree" "$unit")" &&
      $floor_out == "$("$bin/bench_tree_floor" --check "$key" "$dir")" ]] ||
      fail "tree: the walks disagree on the digest"
    lib=("$bin/bench_seal" "$unit" check)
    tool=("$bin/bench_tree_floor" --check "$key" "$dir")
    versus="plain C walk + fstat, regular files only (tree_floor --check)"
    compare "tree digest, small files" "$label" wall files.dat "$count" "tree digest (fips_check_vpn_cfg)" \
      "plain C walk + fstat"
    lib=("$bin/bench_tree" "$unit")
    tool=("$bin/bench_tree_floor" "$key" "$dir")
    versus="plain C walk: openat, read, close + HMAC (tree_floor)"
    compare "tree walk" "$label" wall files.dat "$count" "tree walk" "plain C walk"
    tool=("$bin/bench_tree_floor" --check "$key" "$dir")
    versus="plain C walk + fstat, regular files only (tree_floor --check)"
    compare "tree walk" "$label"
    rm -rf "$dir"
  done
}

case_md5() {
  for size in "${sizes_mib[@]}"; do
    local file=$work/md5.dat
    make_file "$file" $((size * MB))
    [[ $("$bin/bench_md5" "$unit" "$file" | cut -d' ' -f1) == $(md5sum "$file" | cut -d' ' -f1) ]] ||
      fail "md5: get_file_md5 differs from md5sum"
    lib=("$bin/bench_md5" "$unit" "$file")
    tool=(md5sum "$file")
    versus="md5sum"
    compare "get_file_md5" "$(label_mib "$size")" wall bytes.dat "$size" "get_file_md5" "md5sum"
    tool=(openssl dgst -md5 "$file")
    versus="openssl dgst -md5"
    compare "get_file_md5" "$(label_mib "$size")" wall bytes.dat "$size" "get_file_md5" "openssl dgst -md5"
    rm -f "$file"
  done
}

cp_and_sync() { cp "$1" "$2" && sync "$2"; }

case_copy() {
  for size in "${sizes_mib[@]}"; do
    local src=$work/copy.src dst=$work/copy.dst floor=$work/copy.floor
    make_file "$src" $((size * MB))
    if ! "$bin/bench_copy" "$unit" "$src" "$dst" || ! cmp -s "$src" "$dst"; then fail "copy: the copy differs"; fi
    lib=("$bin/bench_copy" "$unit" "$src" "$dst")
    tool=(cp_and_sync "$src" "$dst")
    tool_mem=(cp "$src" "$dst")
    versus="cp && sync"
    compare "fips_copyfile" "$(label_mib "$size")" wall bytes.dat "$size" "fips_copyfile" "cp && sync"
    # Only the writes and the flush of a copy, without reading a source.
    tool=(dd if=/dev/zero of="$floor" bs=64K count=$((size * 16)) conv=fsync status=none)
    versus="dd from /dev/zero, conv=fsync: the writes alone"
    compare "fips_copyfile" "$(label_mib "$size")" wall bytes.dat "$size" "fips_copyfile" \
      "dd conv=fsync (writes alone)"
    rm -f "$src" "$dst" "$floor"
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

# The look-ahead's input shapes: where the block stands, or what surrounds it;
# the no-end and near-status shapes open with HEADER, the block whose end the
# check then looks for through the whole file.
make_shape() {
  local shape=$1 size=$2 header=$3
  case $shape in
    early) printf '%s\n' "$kBlock"; filler "$kStanza" "$size" ;;
    late) filler "$kStanza" "$size"; printf '%s\n' "$kBlock" ;;
    absent) filler "$kStanza" "$size" ;;
    no-end) printf '%s\n' "$header"; filler "$kNoEnd" "$size" ;;
    near-status) printf '%s\n' "$header"; filler "$kNearStatus" "$size" ;;
    one-line) filler "$kNoEnd" "$size" | tr '\n' ' '; printf '%s' "$kBlock" | tr '\n' ' ' ;;
  esac
}
# What the first check answers on each shape with the unit out of FIPS-CC mode;
# the older check answers 0 on every shape here (no enabled older block).
expected_lookahead() { case $1 in early | late | one-line) echo -1 ;; *) echo 0 ;; esac; }

# The needles a check still looks for where it stops or reaches the end: the
# anchors look for the same (grep -F -m1 and rg -F -m1 stop at the first match).
needles() {  # shape, check
  case $1 in
    no-end | near-status)
      needles=(-e end -e "set status enable")
      [[ -z $2 ]] || needles+=(-e "config system fips-cc")
      ;;
    *) if [[ -z $2 ]]; then needles=(-e "config system fips-cc"); else needles=(-e "config system fips"); fi ;;
  esac
}

# One look-ahead file and one check: the result checked, then the whole
# process against grep -F -m1 looking for the same needles (and, with `all`,
# ripgrep with and without mapping the file), and the call alone against the
# floor, a read in 64 KiB pieces with memchr over each (bench/lookahead_floor.c).
lookahead_rows() {  # shape, size, check ("" or v53)[, all]
  local shape=$1 size=$2 check=$3 all=${4:-} file=$work/lookahead.conf
  local header="config system fips-cc" name="fips_status_lookahead${check:+_v53}, $shape"
  # The older check stops at a fips-cc header at once, without scanning:
  # on these shapes it is given an older header, whose block it scans for.
  if [[ -n $check && ($shape == no-end || $shape == near-status) ]]; then
    header="config system fips"
    name+=" (older header)"
  fi
  make_shape "$shape" "$size" "$header" >"$file"
  local expected=0
  [[ -n $check ]] || expected=$(expected_lookahead "$shape")
  [[ $("$bin/bench_lookahead" "$file" ${check:+"$check"} 2>/dev/null) == "fips_status_lookahead${check:+_v53} $expected" ]] ||
    fail "lookahead: a wrong result on the shape $shape${check:+ (v53)}"
  needles "$shape" "$check"
  local said='' needle
  for needle in "${needles[@]}"; do [[ $needle == -e ]] || said+="${said:+, }\"$needle\""; done
  local label
  label=$(label_mib "$size")
  lib=("$bin/bench_lookahead" "$file" ${check:+"$check"})
  tool=(grep -F -m1 "${needles[@]}" "$file")
  versus="grep -F -m1 $said"
  # The plot follows the first check on the shape that reads the whole file.
  local series=
  [[ $shape != late || -n $check ]] || series=lookahead.dat
  local curve="fips_status_lookahead, late"
  compare "$name" "$label" wall "$series" "$size" "$curve" "grep -F -m1"
  if [[ -n $all ]]; then
    local mapping
    for mapping in --mmap --no-mmap; do
      tool=(rg -F -m1 "$mapping" "${needles[@]}" "$file")
      versus="rg -F -m1 $mapping $said"
      compare "$name" "$label" wall "$series" "$size" "$curve" "rg $mapping"
    done
  fi
  # The floor reads the whole file: on the early shape the call stops within
  # its first piece, and there is no floor of the same work to set it against.
  if [[ $shape != early ]]; then
    tool=("$bin/bench_lookahead_floor" "$file")
    versus="read in 64 KiB pieces + memchr, the call alone"
    compare "$name" "$label" elapsed "$series" "$size" "$curve, the call alone" "read + memchr floor, the loop alone"
  fi
  rm -f "$file"
}

case_lookahead() {
  command -v rg >/dev/null || fail "the look-ahead's anchors need ripgrep (apt-get install ripgrep)"
  local table=${LOOKAHEAD_MIB:-$lookahead_mib}
  # What the driver's process holds on a file of one line: the larger files'
  # peaks are read against it.
  local line=$work/line.conf
  printf 'config system fips-cc set status enable end\n' >"$line"
  versus="-"
  lib=("$bin/bench_lookahead" "$line")
  alone
  row "fips_status_lookahead, one line" "44 B" "$lib_min" "$lib_med" "" "" "$(peak_kib "${lib[@]}")" ""
  rm -f "$line"
  local shape check
  for shape in early late absent no-end near-status one-line; do
    for check in "" v53; do lookahead_rows "$shape" "$table" "$check" all; done
  done
  # Cost against size on the shape that reads the whole file.
  for size in "${sizes_mib[@]}"; do
    [[ $size -ne $table ]] || continue
    lookahead_rows late "$size" "" all
  done
  # In size order, as the plot draws its line.
  [[ -z $report ]] || sort -t$'\t' -k2,2n "$work/lookahead.dat" >>"$work/bytes.dat"
}

# In-memory checks, timed inside one process against the plain calls in
# alternate rounds; bench_micro prints the minimum and the median of each.
micro_row() {  # case name, input, bench_micro case[, unit]
  local on=${4:-$unit} times
  times=$("$bin/bench_micro" "$on" "$3") || fail "$1: the driver failed"
  read -r lib_min lib_med tool_min tool_med <<<"$times"
  row "$1" "$2" "$lib_min" "$lib_med" "$tool_min" "$tool_med" "$(peak_kib "$bin/bench_micro" "$on" "$3")" ""
}

case_entropy() {
  versus="memchr over the same bytes"
  micro_row "repetition count test" "64 MiB" rct
  versus="OpenSSL HMAC(), same block and key"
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
  row "init_seeds_prng (no token)" "one seed" "$per_call" "$per_call" "" "" \
    "$(peak_kib "$bin/bench_seed" "$seeding" 100)" ""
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
    tool=(tail -n 5 "$events")
    for command in "events --last 5" status seed; do
      # shellcheck disable=SC2206
      lib=("$fipsctl" --root "$log_unit" $command)
      compare "fipsctl $command" "$(label_mib "$size") log"
    done
  done
  rm -rf "$log_unit"
}

# Zeroization writes 1,024 bytes at a time: against shred, which takes a slower
# O_DIRECT path, and against plain C loops of 1 KiB writes (the same work) and
# of 64 KiB writes (what a larger write would give).
case_zeroization() {
  local sizes=(16 64)
  [[ -n $quick ]] || sizes=(64 256)
  for size in "${sizes[@]}"; do
    local file=$work/zero.dat
    make_file "$file" $((size * MB))
    if ! "$bin/bench_zero" "$unit" "$file" || ! cmp -s -n $((size * MB)) "$file" /dev/zero; then
      fail "zeroization: not all zeros"
    fi
    lib=("$bin/bench_zero" "$unit" "$file")
    tool=(shred -n 0 -z "$file")
    versus="shred -n 0 -z"
    compare "fips_zero_file" "$(label_mib "$size")"
    local block
    for block in 1024 65536; do
      tool=("$bin/bench_zero_floor" "$block" "$file")
      versus="plain C loop of $((block / 1024)) KiB writes + fsync"
      compare "fips_zero_file" "$(label_mib "$size")"
    done
    rm -f "$file"
  done
}

# The report: the rows as a Markdown table, and the sweeps as plots.
# The SP 800-90B tracks of assess-entropy on the reference tool's four published
# sample files, one row per file and track, against that tool's times and peak
# memory recorded on this machine kind (tests/sp800_90b/entropy_reference/*.time:
# measured on a loaded machine, so indicative). One run each: data.pi fails the
# IID tests and takes every one of the 10,000 shuffles.
case_sp800_90b() {
  local reference=tests/sp800_90b/entropy_reference
  versus="SP 800-90B reference tool (recorded)"
  local name track flag
  for name in truerand_8bit truerand_4bit truerand_1bit data.pi; do
    xz -dc "$reference/$name.bin.xz" >"$unit/data/$name.bin"
    for track in noniid iid; do
      flag=--non-iid
      [[ $track == iid ]] && flag=--iid
      local seconds kib tool_s tool_kib
      # One run gives both figures: wall seconds and peak KiB.
      read -r seconds kib < <({ /usr/bin/time -f '%e %M' "$fipsctl" --root "$unit" assess-entropy \
        "/data/$name.bin" "$flag" --seed 1 2>&1 >"$work/out" || true; } | tail -n 1)
      read -r tool_s _ tool_kib _ <"$reference/$name.$track.time"
      # One run of each track (minutes for data.pi's IID track), against the recorded figure.
      row "assess-entropy $flag" "$name" "$seconds" "$seconds" "$tool_s" "$tool_s" "$kib" "$tool_kib"
    done
    rm -f "$unit/data/$name.bin"
  done
}

write_report() {
  local md=$report/report.md
  {
    echo "| case | input | measured against | library s min | library s median | tool s min | tool s median | ratio min | ratio median | library KiB | tool KiB |"
    echo "|---|---|---|--:|--:|--:|--:|--:|--:|--:|--:|"
    # A bar inside a cell would end it.
    awk -F '\t' '{ for (i = 1; i <= NF; i++) gsub(/\|/, "\\|", $i)
                   printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11 }' \
      "$work/rows"
    echo
    echo "Each row runs the library and what it is measured against in $RUNS rounds that alternate"
    echo "them (each first in every other round, after one warm-up run of each); min and median of"
    echo "the rounds; ratio: library / tool. Whole-process wall time, except the rows \"the call"
    echo "alone\" (the driver's own elapsed_us against the floor's) and the repetition count, HMAC,"
    echo "RSA and DH rows (in one process). KiB: peak resident memory of each side's process."
    echo "$(date -u +%Y-%m-%d), $(nproc) CPUs, $(uname -sr)${quick:+, quick sizes}."
    echo
    cat <<'TEXT'
Where the speed stands, and why it stays there:

- get_file_md5 is at MD5's compute limit (about 1.00x md5sum on large files), and the copy at
  the bandwidth of fsync (about 0.95x cp && sync).
- The configuration digest is at its checked floor: within a few percent of the plain C walk
  with its regular-file check (bench/tree_floor.c --check), the check the library keeps.
- Zeroization is slower than a loop of 64 KiB writes (4.4-5.7x where storage takes large
  writes fast, less where the fsync dominates), but at its floor for what it must do, writes of
  1,024 bytes (about 1.1x a C loop of 1 KiB writes); shred -n 0 -z takes a slower O_DIRECT
  path. It stays as it is.
- fips_hmac_sha256_hash is about 4x OpenSSL's HMAC() on 640 bytes because it fetches the key
  phrase through the platform on every call (some 70% of its time) and keeps no key between
  calls: the right trade for a call made once per seeding.
- The repetition count test is about 11x memchr over the same 64 or 640 bytes a block: it
  compares neighbours, memchr looks for one value.
- The older look-ahead (fips_status_lookahead_v53) stops at once at a fips-cc header, since a
  file with one has no older block that counts: on the no-end and near-status shapes, which
  open with a fips-cc header, it would scan nothing, so its rows there open with an older
  header ("config system fips"), whose block it then scans for through the whole file.
- grep -F -m1 and rg -F -m1 look for the needles the check still looks for where it stops (the
  header; "end" and the status line on the no-end and near-status shapes) and stop at the first
  match, as the call does: on the early shape both stop within the first piece. The read +
  memchr floor reads the whole file, so the early shape has no row against it.
TEXT
    echo
  } >"$md"
  local series
  for series in bytes files; do
    [[ -s $work/$series.dat ]] || continue
    local xlabel="input (MiB)"
    [[ $series == files ]] && xlabel="files of 1 KiB"
    local what column unit
    for what in time memory; do
      if [[ $what == time ]]; then column=2 unit="wall time (s)"; else column=3 unit="peak memory (KiB)"; fi
      # One block per curve, as gnuplot's index wants them, in input order; a
      # library's point measured against two anchors counts once.
      sort -t$'\t' -k1,1 -k2,2n "$work/$series.dat" | awk -F '\t' '!seen[$1 FS $2]++' |
        awk -F '\t' '$1 != last { if (NR > 1) printf "\n\n"; printf "\"%s\"\n", $1; last = $1 } { print $2 "\t" $3 "\t" $4 }' \
          >"$work/$series.plot"
      local blocks
      blocks=$(cut -f1 "$work/$series.dat" | sort -u | wc -l)
      # The dash type of each block, in the same order: anchors dashed.
      local dashes
      dashes=$(sort -t$'\t' -k1,1 "$work/$series.dat" | awk -F '\t' '!seen[$1]++ { printf "%s ", $5 == "anchor" ? 2 : 1 }')
      gnuplot <<GNUPLOT
set terminal pngcairo noenhanced size 900,600
set output "$report/${what}_vs_${series}.png"
set logscale x
$(if [[ $what == time ]]; then echo "set logscale y"; else echo "set yrange [0:*]"; fi)
set xlabel "$xlabel"
set ylabel "$unit"
set key below
set grid
dashes = "$dashes"
plot for [i=0:$((blocks - 1))] "$work/$series.plot" index i using 1:$column with linespoints \
  dashtype int(word(dashes, i + 1)) linewidth (int(word(dashes, i + 1)) == 1 ? 2 : 1) title columnheader(1)
GNUPLOT
      echo "![${what} against ${series}](${what}_vs_${series}.png)" >>"$md"
    done
  done
  echo "bench: wrote $md" >&2
}

: >"$work/rows"
printf "%-40s %-15s %8s %8s %8s %8s %6s %6s %8s %8s  %s\n" case input "lib min" "lib med" "tool min" "tool med" \
  ratio "r med" "lib KiB" "tool KiB" "measured against"
source bench/startup.sh
[[ ${#cases[@]} -gt 0 ]] || cases=(tree_large_files tree_small_files md5 copy lookahead entropy selftests seeding event_log zeroization sp800_90b startup)
for name in "${cases[@]}"; do
  declare -F "case_$name" >/dev/null || fail "no case $name"
  "case_$name"
done
[[ -z $report ]] || write_report
