#!/usr/bin/env bash
# Times the library's file work against the standard tools on the same data, in
# the same run, and reports each as a ratio (library / tool; below 1 is faster)
# with the peak memory of both at two input sizes.
#
#   bench/run.sh            all cases
#   bench/run.sh md5 copy   only these (tree_large_files tree_small_files md5 copy lookahead)
#   RUNS=9 bench/run.sh     more runs per figure (the best run counts)
#
# A case is one function that makes its data and prints its rows with `row`.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
MB=$((1024 * 1024))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
# The build's own output is shown only when it fails.
quiet() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }; }
quiet cmake --preset default
quiet cmake --build build/default -j2 --target fipsctl bench_seal bench_md5 bench_copy bench_lookahead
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

row() {  # case, input, library seconds, tool seconds, library KiB, tool KiB
  awk -v c="$1" -v i="$2" -v l="$3" -v t="$4" -v lm="$5" -v tm="$6" \
    'BEGIN { printf "%-38s %-16s %9.4f %9.4f %7.3f %10s %10s\n", c, i, l, t, l / t, lm, tm }'
}

fail() { echo "bench: $*" >&2; exit 1; }

# A file of pseudo-random bytes.
make_file() { openssl rand -out "$1" "$2"; }

# The tree's files in walk order: byte order of the names, hidden entries left out.
walk_order() { (cd "$1" && LC_ALL=C find . -name '.*' ! -name . -prune -o -type f -print | LC_ALL=C sort); }

tool_hmac() { openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" -r "$1"; }
tool_tree_hmac() { (cd "$1" && walk_order . | xargs -d '\n' cat | openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" -r); }

# Seals the tree at $1 as the unit's /data/config and times the check against
# the tool over the same bytes, once concatenated (the digest alone) and once
# read from the tree by cat (the same job as the walk).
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
  local lib
  lib=$(best "$bin/bench_seal" "$unit" check)
  row "$name" "$label" "$lib" "$(best tool_hmac "$flat")" \
    "$(peak_kib "$bin/bench_seal" "$unit" check)" "$(peak_kib openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" "$flat")"
  if [[ ${4:-} == with-cat ]]; then
    row "$name, tool via cat" "$label" "$lib" "$(best tool_tree_hmac "$unit/data/config")" "" ""
  fi
  rm -f "$flat"
}

case_tree_large_files() {
  for size in 16 64; do
    local tree=$work/tree
    mkdir -p "$tree/vpn"
    for i in 1 2 3 4; do make_file "$tree/vpn/f$i" $((size * MB)); done
    tree_case "tree digest, large files" "$tree" "4 x ${size} MiB"
  done
}

case_tree_small_files() {
  for count in 2000 10000; do
    local tree=$work/tree
    make_file "$work/pool" $((count * 1024))
    mkdir -p "$tree"
    local dirs=$((count / 100))
    for d in $(seq "$dirs"); do mkdir -p "$tree/d$d"; done
    # 100 files of 1 KiB per directory, cut from one pool.
    (cd "$tree" && split -a 4 -b 1024 "$work/pool" part && n=0 &&
      for f in part*; do mv "$f" "d$((n / 100 + 1))/$f"; n=$((n + 1)); done)
    rm -f "$work/pool"
    tree_case "tree digest, small files" "$tree" "$count x 1 KiB" with-cat
  done
}

case_md5() {
  for size in 64 256; do
    local file=$work/md5.dat
    make_file "$file" $((size * MB))
    [[ $("$bin/bench_md5" "$unit" "$file" | cut -d' ' -f1) == $(md5sum "$file" | cut -d' ' -f1) ]] ||
      fail "md5: get_file_md5 differs from md5sum"
    row "get_file_md5" "${size} MiB" "$(best "$bin/bench_md5" "$unit" "$file")" "$(best md5sum "$file")" \
      "$(peak_kib "$bin/bench_md5" "$unit" "$file")" "$(peak_kib md5sum "$file")"
    rm -f "$file"
  done
}

cp_and_sync() { cp "$1" "$2" && sync "$2"; }

case_copy() {
  for size in 64 256; do
    local src=$work/copy.src dst=$work/copy.dst
    make_file "$src" $((size * MB))
    "$bin/bench_copy" "$unit" "$src" "$dst" && cmp -s "$src" "$dst" || fail "copy: the copy differs"
    row "fips_copyfile" "${size} MiB" "$(best "$bin/bench_copy" "$unit" "$src" "$dst")" \
      "$(best cp_and_sync "$src" "$dst")" \
      "$(peak_kib "$bin/bench_copy" "$unit" "$src" "$dst")" "$(peak_kib cp "$src" "$dst")"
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

case_lookahead() {
  local size=${LOOKAHEAD_MIB:-256}
  for shape in early late absent no-end near-status one-line; do
    local file=$work/lookahead.conf
    make_shape "$shape" "$size" >"$file"
    [[ $("$bin/bench_lookahead" "$file" 2>/dev/null) == "fips_status_lookahead $(expected_lookahead "$shape")" ]] ||
      fail "lookahead: a wrong result on the shape $shape"
    local grep_s grep_kib
    grep_s=$(best grep -F -c "config system fips-cc" "$file")
    grep_kib=$(peak_kib grep -F -c "config system fips-cc" "$file")
    for check in "" v53; do
      row "fips_status_lookahead${check:+_v53}, $shape" "${size} MiB" "$(best "$bin/bench_lookahead" "$file" $check)" \
        "$grep_s" "$(peak_kib "$bin/bench_lookahead" "$file" $check)" "$grep_kib"
    done
    rm -f "$file"
  done
}

printf "%-38s %-16s %9s %9s %7s %10s %10s\n" case input "library s" "tool s" ratio "lib KiB" "tool KiB"
cases=("$@")
[[ ${#cases[@]} -gt 0 ]] || cases=(tree_large_files tree_small_files md5 copy lookahead)
for name in "${cases[@]}"; do "case_$name"; done
