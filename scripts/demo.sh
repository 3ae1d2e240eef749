#!/usr/bin/env bash
# Builds fipsctl and walks a simulated unit through the FIPS-CC mode.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target fipsctl >/dev/null

fipsctl=build/default/tools/fipsctl/fipsctl
unit=$(mktemp -d)/unit
step() { printf '\n\033[1m$ fipsctl %s\033[0m\n' "$*"; "$fipsctl" --root "$unit" "$@"; }

step init
step enable --reseed-interval 60
step restart
step status
printf '\n\033[1m$ cat <unit>/data/etc/system.fips.cfg\033[0m\n'
cat "$unit/data/etc/system.fips.cfg"
step events
step disable
step restart
step status
rm -rf "$(dirname "$unit")"
