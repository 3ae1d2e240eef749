#!/usr/bin/env bash
# Builds fipsctl and walks a simulated unit through the FIPS-CC mode: switching it
# on, the power-up checks, a configuration change caught by the seal, and off again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target fipsctl >/dev/null

fipsctl=build/default/tools/fipsctl/fipsctl
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unit=$work/unit
say() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
step() { say "fipsctl $*"; "$fipsctl" --root "$unit" "$@"; }
# A step that is meant to fail: its failure is shown, and the demo goes on.
failing_step() { step "$@" || echo "(exit status $?)"; }

step init
step enable --reseed-interval 60
step restart
step status
say "cat <unit>/data/etc/system.fips.cfg"
cat "$unit/data/etc/system.fips.cfg"

step check-firmware
say "printf '#' | dd of=<unit>/data/vmlinuz bs=1 seek=100 conv=notrunc"
printf '#' | dd of="$unit/data/vmlinuz" bs=1 seek=100 conv=notrunc 2>/dev/null
failing_step check-firmware
step sign-image

step seal-config
step check-config
say "echo 'set mtu 9000' >> <unit>/data/config/system.conf"
echo "set mtu 9000" >>"$unit/data/config/system.conf"
failing_step check-config
# A failed check takes the unit into the error mode: off the network, shut down.
step error-mode configure-file "configuration does not match its seal"
step events
say "cat <unit>/dev/console"
cat "$unit/dev/console"
step disable
step restart
step status
