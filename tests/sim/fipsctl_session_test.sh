#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Separate fipsctl processes on one simulated unit see one another's mode changes.
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

run init >/dev/null
run enable --seed-hex 00112233445566778899aabbccddeeff --reseed-interval 90 >/dev/null
out=$(run status)
expect '^FIPS mode: +on$' "$out"
expect '^Entropy-token mode: 4 ' "$out"
expect '/data/etc/fips_sys +present$' "$out"
[ "$(od -An -tx1 "$unit/data/etc/fips_sys" | tr -d ' \n')" = 00112233445566778899aabbccddeeff ]
[ "$(stat -c %a "$unit/data/etc/fips_sys")" = 600 ]
grep -qx 'set reseed-interval 90' "$unit/data/etc/system.fips.cfg"
grep -qx '  set dh-params 2048' "$unit/data/etc/system.fips.cfg"

run disable >/dev/null
out=$(run status)
expect '^FIPS mode: +off$' "$out"
expect '/data/etc/fips_sys +absent$' "$out"
expect '/data/etc/entropy_token.dat +absent$' "$out"

# The seal and the encoded secrets hold from one process to the next: the key phrase is the unit's.
run fips-cc on >/dev/null
run seal-config >/dev/null
run check-config >/dev/null
echo "changed behind the unit's back" >>"$unit/data/config/system.conf"
[ "$(status_of run check-config)" = 1 ] || die "a changed tree fails its check"
text=$(run encode --iv 7 'pass phrase')
[ "$(run decode "$text")" = 'pass phrase' ] || die "a secret decodes in another process"

# Usage errors exit 2 with a message; failures exit 1 with one line.
[ "$(status_of run enable --seed-hex xyz)" = 2 ] || die "bad hex is a usage error"
[ "$(status_of run token-mode 3)" = 2 ] || die "token mode 3 is a usage error"
[ "$(status_of run frobnicate)" = 2 ] || die "an unknown command is a usage error"
grep -qx 'fipsctl: unknown command: frobnicate (see fipsctl --help)' "$work/err" ||
  die "an unknown command is named: $(cat "$work/err")"
[ "$(status_of run zero /data/etc/none)" = 1 ] || die "zeroing a missing file fails"
[ "$(wc -l <"$work/err")" -eq 1 ] || die "one line on standard error"
# Paths stay on the unit: ".." does not climb out to the host's files.
printf 'host' >"$work/host_file"
mkdir "$work/host_dir" && printf 'host' >"$work/host_dir/f"
[ "$(status_of run zero ../host_file)" = 1 ] || die "zero outside the unit must fail"
[ "$(status_of run zero /data/../../host_file)" = 1 ] || die "zero outside the unit must fail"
[ "$(status_of run zero-dir data/../../host_dir)" = 1 ] || die "zero-dir outside the unit must fail"
{ [ "$(cat "$work/host_file")" = host ] && [ "$(cat "$work/host_dir/f")" = host ]; } ||
  die "a host file was zeroed"
printf 'unit' >"$unit/data/etc/..key"
run zero /data/etc/..key >/dev/null || die "a name that only starts with .. is on the unit"
# A seed file is read from the unit too, never from the host.
printf 'host seed bytes!' >"$work/host_seed"
[ "$(status_of run enable --seed-file "$work/host_seed")" = 1 ] || die "a host seed file must not be read"
printf 'unit seed bytes!' >"$unit/data/etc/seed"
run enable --seed-file /data/etc/seed >/dev/null || die "a seed file on the unit is read"
[ "$(cat "$unit/data/etc/fips_sys")" = 'unit seed bytes!' ] || die "the seed is the unit file's bytes"
[ "$(status_of "$fipsctl" --root "$work/nothing" status)" = 1 ] || die "a missing unit fails"
# A unit is made only in a new or empty directory: init on a directory in use, such as
# the host's root, would truncate its dev/console and narrow its tmp.
mkdir -p "$work/in_use/tmp" "$work/in_use/dev" && chmod 1777 "$work/in_use/tmp" && printf 'tty' >"$work/in_use/dev/console"
[ "$(status_of "$fipsctl" --root "$work/in_use" init)" = 1 ] || die "init on a directory in use fails"
[ "$(wc -l <"$work/err")" -eq 1 ] || die "one line on standard error"
{ [ "$(stat -c %a "$work/in_use/tmp")" = 1777 ] && [ "$(cat "$work/in_use/dev/console")" = tty ] &&
  [ ! -e "$work/in_use/sim" ]; } || die "init changed a directory in use"
{ mkdir "$work/empty" && "$fipsctl" --root "$work/empty" init >/dev/null; } || die "init in an empty directory"
echo "fipsctl session passed"
