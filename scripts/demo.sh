#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds fipsctl and walks a simulated unit through the FIPS-CC mode: switching it
# on, the power-up checks, seeding and the RNG self-test, a configuration change
# caught by the seal, and off again.
#   scripts/demo.sh [--keep]    --keep leaves the unit in place and says where
set -euo pipefail
keep=0
case ${1-} in
  --keep) keep=1 ;;
  "") ;;
  -h | --help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "demo.sh: unknown argument: $1 (the only option is --keep)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
scripts/deps.sh

work=$(mktemp -d)
unit=$work/unit
if [ $keep = 1 ]; then
  trap 'rm -rf "$work/build.log"; echo; echo "the unit is kept in $unit: $PWD/$fipsctl --root $unit status"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
trap 'exit 130' INT TERM HUP
# The build's own output is shown only when it fails; a line says what is built.
quiet() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }; }
echo "building fipsctl, libfips and the simulated platform (preset default, in build/default)..."
quiet cmake --preset default
# The completion too: with it the build holds all that cmake --install installs.
quiet cmake --build --preset default --target fipsctl fipsctl_completion
# Where umockdev is installed, the demo also reads from an emulated entropy token.
token_runner=build/default/tests/token_e2e/emulated-token-run
token_preload=$(sed -n 's/^UMOCKDEV_PRELOAD:FILEPATH=//p' build/default/CMakeCache.txt)
if [ -n "$token_preload" ] && [ -e "$token_preload" ]; then
  echo "building the emulated entropy token (umockdev)..."
  quiet cmake --build --preset default --target emulated-token-run
else
  token_runner=
fi

fipsctl=build/default/tools/fipsctl/fipsctl
# Before an install, the simulator signs the unit's images with the build tree's key.
LIBFIPS_SIM_SIGNING_KEY=$(sed -n 's/^FIPS_FIRMWARE_SIGNING_PEM:INTERNAL=//p' build/default/CMakeCache.txt)
export LIBFIPS_SIM_SIGNING_KEY
echo "fipsctl is $PWD/$fipsctl; the simulated unit is $unit"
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
# A step with an emulated entropy token attached to the unit; each step's token
# streams bytes of its own.
token_streams=0
token_step() {
  say "fipsctl $(shown "$@")   # with an emulated entropy token"
  token_streams=$((token_streams + 1))
  "$token_runner" --seed "$token_streams" -- "$fipsctl" --root "$unit" "$@"
}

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

# Seeding the random generators: the mode requires the entropy token (mode 4), and the
# seed itself is never shown. Without a token the mode is made optional (1) and the
# old method seeds, from the saved state, the serial number and the tick count.
if [ -n "$token_runner" ]; then
  token_step read-entropy 4096 --assess
  token_step seed
  token_step reseed
  token_step rng-test
else
  echo "(umockdev is not installed: no emulated entropy token)"
fi
step token-mode 1
step seed
step reseed
step rng-test
step rng-fail on
failing_step rng-test
step rng-fail off
say "tail -n 4 <unit>/sim/effects.log"
tail -n 4 "$unit/sim/effects.log"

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
# A shut-down unit refuses everything but reports until it is power-cycled.
step restart
step disable
step restart
step status
