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
set +e
run check-config >/dev/null 2>&1; [ $? -eq 1 ] || { echo "a changed tree fails its check" >&2; exit 1; }
set -e
text=$(run encode --iv 7 'pass phrase')
[ "$(run decode "$text")" = 'pass phrase' ] || { echo "a secret decodes in another process" >&2; exit 1; }

# Usage errors exit 2 with a message; failures exit 1 with one line.
set +e
run enable --seed-hex xyz >/dev/null 2>"$work/err"; [ $? -eq 2 ] || { echo "bad hex is a usage error" >&2; exit 1; }
run token-mode 3 >/dev/null 2>&1; [ $? -eq 2 ] || { echo "token mode 3 is a usage error" >&2; exit 1; }
run frobnicate >/dev/null 2>"$work/err"; [ $? -eq 2 ] || { echo "an unknown command is a usage error" >&2; exit 1; }
grep -qx 'fipsctl: unknown command: frobnicate (see fipsctl --help)' "$work/err" ||
  { echo "an unknown command is named:" >&2; cat "$work/err" >&2; exit 1; }
run zero /data/etc/none >/dev/null 2>"$work/err"; [ $? -eq 1 ] || { echo "zeroing a missing file fails" >&2; exit 1; }
[ "$(wc -l <"$work/err")" -eq 1 ] || { echo "one line on standard error" >&2; exit 1; }
# Paths stay on the unit: ".." does not climb out to the host's files.
printf 'host' >"$work/host_file"
mkdir "$work/host_dir" && printf 'host' >"$work/host_dir/f"
run zero ../host_file >/dev/null 2>&1; [ $? -eq 1 ] || { echo "zero outside the unit must fail" >&2; exit 1; }
run zero /data/../../host_file >/dev/null 2>&1; [ $? -eq 1 ] || { echo "zero outside the unit must fail" >&2; exit 1; }
run zero-dir data/../../host_dir >/dev/null 2>&1; [ $? -eq 1 ] || { echo "zero-dir outside the unit must fail" >&2; exit 1; }
[ "$(cat "$work/host_file")" = host ] && [ "$(cat "$work/host_dir/f")" = host ] ||
  { echo "a host file was zeroed" >&2; exit 1; }
printf 'unit' >"$unit/data/etc/..key"
run zero /data/etc/..key >/dev/null || { echo "a name that only starts with .. is on the unit" >&2; exit 1; }
# A seed file is read from the unit too, never from the host.
printf 'host seed bytes!' >"$work/host_seed"
run enable --seed-file "$work/host_seed" >/dev/null 2>&1; [ $? -eq 1 ] || { echo "a host seed file must not be read" >&2; exit 1; }
printf 'unit seed bytes!' >"$unit/data/etc/seed"
run enable --seed-file /data/etc/seed >/dev/null || { echo "a seed file on the unit is read" >&2; exit 1; }
[ "$(cat "$unit/data/etc/fips_sys")" = 'unit seed bytes!' ] || { echo "the seed is the unit file's bytes" >&2; exit 1; }
"$fipsctl" --root "$work/nothing" status >/dev/null 2>&1; [ $? -eq 1 ] || { echo "a missing unit fails" >&2; exit 1; }
# A unit is made only in a new or empty directory: init on a directory in use, such as
# the host's root, would truncate its dev/console and narrow its tmp.
mkdir -p "$work/in_use/tmp" "$work/in_use/dev" && chmod 1777 "$work/in_use/tmp" && printf 'tty' >"$work/in_use/dev/console"
"$fipsctl" --root "$work/in_use" init >/dev/null 2>"$work/err"; [ $? -eq 1 ] || { echo "init on a directory in use fails" >&2; exit 1; }
[ "$(wc -l <"$work/err")" -eq 1 ] || { echo "one line on standard error" >&2; exit 1; }
[ "$(stat -c %a "$work/in_use/tmp")" = 1777 ] && [ "$(cat "$work/in_use/dev/console")" = tty ] &&
  [ ! -e "$work/in_use/sim" ] || { echo "init changed a directory in use" >&2; exit 1; }
mkdir "$work/empty" && "$fipsctl" --root "$work/empty" init >/dev/null || { echo "init in an empty directory" >&2; exit 1; }
set -e
echo "fipsctl session passed"
