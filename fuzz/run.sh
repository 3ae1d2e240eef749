#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz targets with clang and runs each for SECONDS (default 60).
# New inputs go to a corpus in the build tree; fuzz/corpus/<target> holds the seeds
# and is only read. Crashes land in <build>/artifacts/<target>/. Exit 1 when a
# target found a fault.
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${FIPS_FUZZ_BUILD:-$here/../build/fuzz}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target fuzz_lookahead fuzz_decode

status=0
for target in lookahead decode; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  echo "== fuzz_$target for ${seconds}s"
  if ! (cd "$build" && "./fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work" "$here/corpus/$target"); then
    echo "fuzz_$target found a fault; see $artifacts" >&2
    status=1
  fi
done
exit "$status"
