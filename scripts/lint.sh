#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the formatting, the shell scripts and runs clang-tidy over the project's
# C++ sources: the library, the SP 800-90B library, the simulator, host/, the
# tools, the tests, the benchmarks and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# The shell scripts' lint, when the tree has it.
scripts/shellcheck.sh

# clang-tidy needs the compile database only: every header it reads is in the
# tree or written at configure time, so nothing is built.
cmake --preset lint >/dev/null
# One entry a file: a source compiled into several targets is checked once.
database=build/lint/tidy
mkdir -p "$database"
jq 'unique_by(.file)' build/lint/compile_commands.json >"$database/compile_commands.json.new"
mv "$database/compile_commands.json.new" "$database/compile_commands.json"
# One file a process, all cores busy. fipsctl's files, which read the command-line
# library's headers, take longest and go first, so no core waits on one at the end.
{
  git ls-files 'tools/*.cpp'
  git ls-files 'src/*.cpp' 'sp800_90b/*.cpp' 'sim/*.cpp' 'host/*.cpp' 'tests/*.cpp' 'fuzz/*.cpp' 'bench/*.cpp'
} | xargs -d '\n' -P"$(nproc)" -n1 clang-tidy -p "$database" --quiet --warnings-as-errors='*'
