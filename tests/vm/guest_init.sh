#!/bin/busybox sh
# shellcheck shell=dash # busybox's ash runs what dash runs
# SPDX-License-Identifier: Apache-2.0
# The guest's init: mounts /data from the test's disk and runs what the kernel
# command line names (fipsvm.run=PROGRAM, its arguments in fipsvm.args with
# commas for spaces), then powers the guest off. Its lines start "fipsvm:" so
# that the test on the host tells them from the kernel's and the library's.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read -r module; do insmod "/modules/$module" || echo "fipsvm: cannot load $module"; done </modules/order

run='' args='' shell=''
# shellcheck disable=SC2013 # the kernel's command line is words
for word in $(cat /proc/cmdline); do
  case $word in
    fipsvm.run=*) run=${word#fipsvm.run=} ;;
    fipsvm.args=*) args=$(echo "${word#fipsvm.args=}" | tr , ' ') ;;
    fipsvm.shell=1) shell=1 ;;
  esac
done

if ! mount -t ext4 /dev/vda /data; then
  echo "fipsvm: cannot mount /data"
  poweroff -f
fi
echo "fipsvm: up"
if [ -n "$shell" ]; then
  # For debugging: a shell on the serial console; the guest powers off when it ends.
  setsid cttyhack sh
elif [ -n "$run" ]; then
  # shellcheck disable=SC2086 # the arguments are words
  "/bin/$run" $args
  echo "fipsvm: exit $?"
fi
umount /data
poweroff -f
