#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the formatting and runs clang-tidy over the project's sources.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/shellcheck.sh
CXX=clang++ CC=clang cmake -S . -B build/lint -G Ninja -DFIPS_BUILD_TESTS=OFF >/dev/null
cmake --build build/lint >/dev/null
files=$(git ls-files 'src/*.cpp' 'sim/*.cpp' 'host/*.cpp' 'tools/*.cpp')
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h')
printf '%s\n' $files | xargs -P"$(nproc)" -n4 clang-tidy -p build/lint --quiet --warnings-as-errors='*'
