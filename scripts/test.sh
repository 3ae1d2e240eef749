#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks formatting and clang-tidy, builds both configurations (normal, and AddressSanitizer + UBSan) and runs every test in both,
# after running the fuzz targets side by side for a bounded time (FIPS_FUZZ_SECONDS, default 60); then builds
# the Debian packages, lints them and runs their autopkgtest's script on them unpacked.
# The package build works on a copy of its own, so it runs beside the two test suites, whose
# tests wait often enough (guests booting, power cuts, traced runs) to leave a core idle; its
# output follows theirs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

status=0
echo "== lint"
scripts/lint.sh || status=1
echo "== fuzz"
fuzz/run.sh "${FIPS_FUZZ_SECONDS:-60}" || status=1

mkdir -p build
package_log=build/package.log
# A group of its own, so that a stop of this script stops the whole package build.
setsid scripts/package.sh >"$package_log" 2>&1 &
package=$!
trap 'kill -- -"$package" 2>/dev/null || true' EXIT

for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" || status=1
done
echo "== Debian packages"
package_status=0
wait "$package" || package_status=1
trap - EXIT
cat "$package_log"
[ $package_status = 0 ] || status=1
exit $status
