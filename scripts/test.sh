#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks formatting and clang-tidy, builds both configurations (normal, and AddressSanitizer + UBSan) and runs every test in both,
# after running the fuzz targets side by side for a bounded time (FIPS_FUZZ_SECONDS, default 60); then builds
# the Debian packages, lints them and runs their autopkgtest's script on them unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

status=0
echo "== lint"
scripts/lint.sh || status=1
echo "== fuzz"
fuzz/run.sh "${FIPS_FUZZ_SECONDS:-60}" || status=1
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" || status=1
done
echo "== Debian packages"
scripts/package.sh || status=1
exit $status
