#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The guest's stand-in for the appliance's /bin/smit: "umount" flushes and
# unmounts the test's disk, as the appliance's command does before a reboot.
[ "$1" = umount ] || { echo "smit: unknown command $*"; exit 2; }
sync
if umount /data; then echo "smit: /data unmounted"; else echo "smit: cannot unmount /data"; fi
