#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every error is one line that names the operation, the path as it was typed
# and the one reason: the argument parser's messages in the tool's words, the
# look-ahead telling an unreadable file from an answer, a failed enable saying
# which step stopped it.
#   messages_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

run init >/dev/null

# The parser's messages.
expect_line 2 "fipsctl: no command given (see fipsctl --help)"
expect_line 2 "fipsctl: md5: no file given (see fipsctl help md5)" md5
expect_line 2 "fipsctl: md5: unexpected argument: b (see fipsctl help md5)" md5 a b
expect_line 2 "fipsctl: status: unknown option: --bogus (see fipsctl help status)" status --bogus
expect_line 2 "fipsctl: --root needs a value (see fipsctl --help)" --root
expect_line 2 "fipsctl: encode: --len needs a value (see fipsctl help encode)" encode x --len
expect_line 2 "fipsctl: encode: --iv: abc is not a valid value (see fipsctl help encode)" encode --iv abc x
expect_line 2 "fipsctl: encode: no secret: name one, or --in FILE (- for standard input) (see fipsctl help encode)" encode
expect_line 2 "fipsctl: enable: --reseed-interval: -5 is not a number from 0 to 2147483647 (see fipsctl help enable)" \
  enable --reseed-interval -5
expect_line 2 "fipsctl: token-mode: mode: 3 is not one of 1, 2, 4 (see fipsctl help token-mode)" token-mode 3
expect_line 2 "fipsctl: events: --last: x is not a number from 0 to 1000000 (see fipsctl help events)" events --last x
expect_line 2 "fipsctl: enable: --seed-hex and --seed-file cannot be given together (see fipsctl help enable)" \
  enable --seed-hex 00 --seed-file /x
expect_line 2 "fipsctl: enable: --seed-hex: abc is not an even number of hexadecimal digits (see fipsctl help enable)" \
  enable --seed-hex abc

# Files: the path as typed and why.
expect_line 1 "fipsctl: cannot read /data/config: is a directory" md5 /data/config
expect_line 1 "fipsctl: cannot read data/nope: No such file or directory" lookahead data/nope
: >"$unit/data/empty.cfg"
expect_line 1 "fipsctl: cannot read /data/empty.cfg: it is empty" lookahead-v53 /data/empty.cfg
printf 'config system fips-cc\nset status enable\nend\n' >"$unit/data/on.cfg"
expect_line 1 "fipsctl: /data/on.cfg: its fips-cc status is on, the unit's FIPS-CC mode is off" lookahead /data/on.cfg
expect_line 0 "" lookahead /data/config/system.conf
printf 'config system fips\nset status enable\nend\n' >"$unit/data/old.cfg"
expect_line 1 "fipsctl: /data/old.cfg: its \"config system fips\" block switches the mode on" lookahead-v53 /data/old.cfg

# enable: the step that stopped it.
mkfifo "$unit/data/etc/fips_sys"
expect_line 1 "fipsctl: enabling FIPS-CC mode failed: cannot write the seed file /data/etc/fips_sys" enable
rm "$unit/data/etc/fips_sys" && mkdir "$unit/data/etc/system.fips.cfg"
expect_line 1 "fipsctl: enabling FIPS-CC mode failed: cannot open /data/etc/system.fips.cfg to append the bootstrap script" enable
rmdir "$unit/data/etc/system.fips.cfg"
sed -i 's/edit "admin"/edit "root"/' "$unit/sim/config.conf"
expect_line 1 "fipsctl: enabling FIPS-CC mode failed: the unit's configuration has no account admin" enable
echo "messages passed"
