#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fipsctl against a fresh simulated unit: the installed images pass as signed at
# init and fail after one byte changes; upgrade images are judged by their trailer.
#   image_checks_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
bound=(timeout 60)

expect_exit 0 init
expect_exit 0 check-firmware
expect_said_has "firmware check passed"

printf 'S' | dd of="$unit/data/vmlinuz" bs=1 count=1 conv=notrunc status=none
expect_exit 1 check-firmware
expect_err "fipsctl: firmware check failed: /data/vmlinuz does not match its signature"
expect_exit 0 sign-image
expect_exit 0 check-firmware
# A signature file that is not there, or cannot be read, is named with why.
mv "$unit/data/rootfs.gz.chk" "$work/chk"
expect_line 1 "fipsctl: firmware check failed: /data/rootfs.gz.chk is missing" check-firmware
mkdir "$unit/data/rootfs.gz.chk"
expect_line 1 "fipsctl: firmware check failed: /data/rootfs.gz.chk: Is a directory" check-firmware
rmdir "$unit/data/rootfs.gz.chk" && mv "$work/chk" "$unit/data/rootfs.gz.chk"

# An accepted image says which case it was and what became of the signature record.
echo "an upgrade image without a trailer" >"$unit/data/upgrade.out"
expect_exit 0 check-image /data/upgrade.out
expect_said "image accepted without a signature trailer (FIPS-CC mode off); no signature record is kept (0)"
expect_exit 0 sign-image /data/upgrade.out
expect_exit 0 check-image /data/upgrade.out
expect_said "image accepted: signed by the firmware key; its trailer is now the signature record /data/etc/cc_sig.dat (0)"
[ -e "$unit/data/etc/cc_sig.dat" ] || die "an accepted signed image leaves no signature record"
expect_exit 0 check-image /data/upgrade.out
expect_said_has "the signature record /data/etc/cc_sig.dat already held its trailer (0)"
echo "another image without a trailer" >"$unit/data/unsigned.out"
expect_exit 0 check-image /data/unsigned.out
expect_said "image accepted without a signature trailer (FIPS-CC mode off); the signature record /data/etc/cc_sig.dat was removed (0)"
[ ! -e "$unit/data/etc/cc_sig.dat" ] || die "an accepted image without a trailer leaves the old signature record"
expect_exit 0 check-image /data/upgrade.out

echo "an upgrade image with the older trailer" >"$unit/data/older.out"
expect_exit 0 sign-image --trailer-version 1 /data/older.out
expect_exit 0 check-image /data/older.out
expect_said "image accepted with a trailer of the older format (not in FIPS-CC mode); its trailer is now the signature record /data/etc/cc_sig.dat (-816)"

expect_exit 0 fips-cc on
expect_exit 1 check-image /data/older.out
expect_said_has "(-28)"
echo "no trailer" >"$unit/data/plain.out"
expect_exit 1 check-image /data/plain.out
expect_said_has "the signature record /data/etc/cc_sig.dat is unchanged (-814)"
expect_exit 0 check-image /data/upgrade.out
echo "image checks passed"
