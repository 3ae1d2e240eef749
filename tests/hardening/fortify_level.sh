#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The build's fortification never lowers the level the caller's flags name, and
# gives level 2 where they name none: the hardening alone configured and compiled
# under each set of flags.
#   fortify_level.sh SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
source_dir=$1 work=$2 cc=$3 cxx=$4
rm -rf "$work"
mkdir -p "$work"
failures=0
# caller's flags | level the compiler must see
while IFS='|' read -r flags level; do
  dir=$work/level-$level
  if ! cmake -S "$source_dir/tests/hardening/fortify_probe" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DFIPS_SOURCE_DIR="$source_dir" -DEXPECTED_LEVEL="$level" >"$dir.log" 2>&1 ||
    ! cmake --build "$dir" >>"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    echo "FAIL: with flags '$flags' the compiler does not see _FORTIFY_SOURCE=$level" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
|2
-D_FORTIFY_SOURCE=3|3
-O2 -D_FORTIFY_SOURCE=1|1
CASES
((failures == 0)) || exit 1
echo "the fortify level of the caller's flags stands"
