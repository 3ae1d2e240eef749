#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fipsctl's key-pair and DH commands on a fresh simulated unit, with a key and a
# group made by the openssl tool.
#   selftest_commands_test.sh FIPSCTL OPENSSL
set -euo pipefail
fipsctl=$1
openssl=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
bound=(timeout 60)

# The key and the group lie on the unit, as every file this tool names does.
expect_exit 0 init
"$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$unit/data/etc/pair.pem" 2>/dev/null ||
  die "openssl cannot make a key pair"
"$openssl" genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out "$unit/data/etc/group.pem" 2>/dev/null ||
  die "openssl cannot make a DH group"
pair=/data/etc/pair.pem
group=/data/etc/group.pem

expect_exit 0 rsa-test $pair
expect_said "RSA key-pair test passed (FIPS mode off: not run)"
expect_exit 0 enable --seed-hex 00112233445566778899aabbccddeeff
expect_exit 0 rsa-test $pair
expect_said "RSA key-pair test passed"
expect_exit 1 rsa-test $group
# A host path names the file of that name on the unit: the host's own key is never read.
expect_exit 1 rsa-test "$unit/data/etc/pair.pem"
expect_said "fipsctl: cannot read an RSA private key from $unit/data/etc/pair.pem: No such file or directory"
expect_exit 1 dh-check "$unit/data/etc/group.pem" 9

# 9 is a square with two bits set; 4 a power of two; a sign only before the prefix.
expect_exit 0 dh-check $group 9
expect_said "DH public value accepted"
expect_exit 0 dh-check $group 0x9
expect_exit 1 dh-check $group 4
expect_said "fipsctl: DH public value rejected"
expect_exit 1 dh-check $group -9
expect_exit 1 dh-check $group -0x9
for malformed in 0x-9 -0x-9 0x abc 9z; do
  expect_exit 2 dh-check $group $malformed
  expect_said "fipsctl: Y must be a decimal number or hexadecimal after 0x"
done
expect_exit 1 dh-check $pair 9
echo "selftest commands passed"
