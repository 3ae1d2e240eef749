#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz targets (the fuzz preset: clang's libFuzzer) and runs them side
# by side, each for SECONDS (default 60), sharing the machine's cores: the run
# takes SECONDS however many targets there are.
# New inputs go to a corpus in the build tree; fuzz/corpus/<target> holds the seeds
# and is only read. Crashes land in <build>/artifacts/<target>/. Exit 1 when a
# target found a fault. What the code under test prints goes nowhere
# (-close_fd_mask=2); libFuzzer's lines and the sanitizers' reports still reach the log.
# The executions each target reaches in a second are in its log's last lines
# (stat::average_exec_per_sec).
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/fuzz
targets="lookahead decode config event_log samples"

cd "$here/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2
# The event log target makes a simulated unit, whose images are signed with the
# build's own key (no installed one is there to find).
LIBFIPS_SIM_SIGNING_KEY=$(sed -n 's/^FIPS_FIRMWARE_SIGNING_PEM:INTERNAL=//p' "$build/CMakeCache.txt")
export LIBFIPS_SIM_SIGNING_KEY

for target in $targets; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  rm -f "$build/fuzz_$target.status"
  (
    if (cd "$build" && "./fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=2 \
          -artifact_prefix="$artifacts/" "$work" "$here/corpus/$target") >"$build/fuzz_$target.log" 2>&1; then
      echo 0
    else
      echo 1
    fi >"$build/fuzz_$target.status"
  ) &
done
wait

status=0
for target in $targets; do
  echo "== fuzz_$target for ${seconds}s"
  cat "$build/fuzz_$target.log"
  if [ "$(cat "$build/fuzz_$target.status")" != 0 ]; then
    echo "fuzz_$target found a fault; see $build/artifacts/$target" >&2
    status=1
  fi
done
exit "$status"
