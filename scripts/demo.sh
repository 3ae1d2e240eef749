#!/usr/bin/env bash
# Builds fipsctl and walks a simulated unit through the FIPS-CC mode: switching it
# on, the power-up checks, a configuration change caught by the seal, and off again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
# The build's own output is shown only when it fails.
quiet() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }; }
quiet cmake --preset default
quiet cmake --build --preset default --target fipsctl

fipsctl=build/default/tools/fipsctl/fipsctl
unit=$work/unit
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; else bold='' plain=''; fi
say() { printf '\n%s$ %s%s\n' "$bold" "$*" "$plain"; }
# An argument with spaces or shell characters is shown quoted, as it would be typed.
shown() {
  local arg out=
  for arg; do [[ $arg =~ ^[A-Za-z0-9_./=:-]+$ ]] && out+=" $arg" || out+=" '$arg'"; done
  printf '%s' "${out# }"
}
step() { say "fipsctl $(shown "$@")"; "$fipsctl" --root "$unit" "$@"; }
# A step that is meant to fail: its failure is shown, and the demo goes on.
failing_step() { step "$@" || echo "(exit status $?)"; }

step init
step enable --reseed-interval 60
step restart
step status
say "head -n 6 <unit>/data/etc/system.fips.cfg"
head -n 6 "$unit/data/etc/system.fips.cfg"
echo "... ($(wc -l <"$unit/data/etc/system.fips.cfg") lines: the admin account, the interfaces and global settings follow)"

step check-firmware
say "printf '#' | dd of=<unit>/data/vmlinuz bs=1 seek=100 conv=notrunc"
printf '#' | dd of="$unit/data/vmlinuz" bs=1 seek=100 conv=notrunc 2>/dev/null
failing_step check-firmware
step sign-image
step check-firmware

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
