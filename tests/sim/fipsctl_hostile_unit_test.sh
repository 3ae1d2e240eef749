#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fipsctl on units that work against it: links that lead out, FIFOs where files
# belong, state files that cannot be read or written, output that cannot be
# written. Every command ends, tells the truth in its exit status, and leaves the
# host's files alone.
set -uo pipefail
fipsctl=$(realpath "$1")
keep_going=1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
# Every run is bounded: a command that hangs on a FIFO fails the test instead.
bound=(timeout 20)
host=$work/host
# The host's files the unit's links lead to, among them names the library keeps in /data/etc.
mkdir -p "$host/dir" "$host/etc/ssh"
for f in file dir/f seed etc/fips_sys etc/system.fips.cfg etc/entropy_token.dat etc/fips_vpn_cfg_hashs.dat \
  etc/ssh/authorized_keys; do printf 'host' >"$host/$f"; done
snapshot() { (cd "$host" && find . -printf '%p %y %s %m\n' | sort && find . -type f -exec md5sum {} + | sort); }
before=$(snapshot)
host_intact() { [ "$(snapshot)" = "$before" ] || fail "$1 changed the host's files"; }
# --- The root: empty, the machine's own, or a name for it, is a usage error for every command.
mkdir "$work/cwd"
cd "$work/cwd" || die "cannot enter $work/cwd"
ln -s / "$work/to_root"
for root in "" / /. // "$work/to_root" "$work/to_root/"; do
  for command in init status enable disable; do
    timeout 20 "$fipsctl" --root "$root" $command >/dev/null 2>"$work/err"
    rc=$?
    [ $rc -eq 2 ] || fail "--root '$root' $command: exit $rc, expected 2"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "--root '$root' $command: one line on standard error"
  done
done
[ -z "$(ls -A "$work/cwd")" ] || fail "a refused root left files in the current directory"
cd "$work" || die "cannot go back to $work"

# --- A failed init leaves nothing behind. Files beyond 1 KiB cannot be written here.
(trap '' XFSZ; ulimit -f 2; "$fipsctl" --root "$work/new/deep/unit" init >/dev/null 2>"$work/err")
rc=$?
[ $rc -eq 1 ] || fail "init that cannot write its images: exit $rc, expected 1"
[ ! -e "$work/new" ] || fail "a failed init left $(find "$work/new" | head -3)"
mkdir "$work/empty"
(trap '' XFSZ; ulimit -f 2; "$fipsctl" --root "$work/empty" init >/dev/null 2>&1)
{ [ -d "$work/empty" ] && [ -z "$(ls -A "$work/empty")" ]; } || fail "a failed init in an empty directory left files"

# --- Links in a unit stay in it, absolute or climbing.
new_unit
ln -s "$host/file" "$unit/data/etc/abs_key"
ln -s ../../../../../../../../../../"$host/file" "$unit/data/etc/climbing_key"
expect_reply 0 'skipped /data/etc/abs_key: a symbolic link' zero /data/etc/abs_key
expect_reply 0 'skipped /data/etc/climbing_key: a symbolic link' zero /data/etc/climbing_key
ln -s "$host/dir" "$unit/data/top"
expect_reply 1 'cannot open the directory /data/top' zero-dir /data/top
ln -s "$host/file" "$unit/data/copy_out"
expect_reply 1 'cannot copy to /data/copy_out' copy /data/config/system.conf /data/copy_out
expect_reply 1 'cannot copy' copy /data/etc/climbing_key /data/etc/copied
expect_reply 1 'cannot read /data/etc/abs_key' md5 /data/etc/abs_key
expect_reply 1 'cannot read the seed file|cannot read' enable --seed-file /data/etc/abs_key
expect_reply 1 'cannot read an RSA private key from /data/etc/climbing_key: No such file' rsa-test /data/etc/climbing_key
expect_reply 1 '' lookahead /data/etc/abs_key
expect_reply 1 '' lookahead-v53 /data/etc/climbing_key
expect_reply 1 'cannot read DH parameters from /data/etc/abs_key: No such file' dh-check /data/etc/abs_key 2
expect_reply 1 '' check-image /data/etc/abs_key
expect_reply 1 '' sign-image /data/etc/abs_key
rm "$unit/dev/console" && ln -s "$host/file" "$unit/dev/console"
expect_reply 1 'console' console 'to the host?'
host_intact "a link in the unit"
# A link is followed inside the unit: an absolute target names the unit's own file.
ln -s /data/config/system.conf "$unit/data/etc/in_unit"
ln -s /data/etc/copy_target "$unit/data/etc/dangling_in_unit"
expect_reply 0 "^$(md5sum <"$unit/data/config/system.conf" | cut -d' ' -f1)  /data/etc/in_unit$" md5 /data/etc/in_unit
expect_reply 0 'copied' copy /data/etc/in_unit /data/etc/dangling_in_unit
cmp -s "$unit/data/etc/copy_target" "$unit/data/config/system.conf" || fail "a copy through a link in the unit"
# The simulator's own state files: a link there is refused, never written through.
ln -sf "$host/file" "$unit/sim/flags.lock"
expect_reply 1 'cannot lock .*sim/flags.lock: Too many levels of symbolic links' status
expect_reply 1 'cannot lock .*sim/flags.lock' enable
new_unit
rm "$unit/sim/flags" && ln -s "$host/file" "$unit/sim/flags"
expect_reply 1 'sim/flags' fips-cc on
for state in config.conf serial_number key_phrase events.log effects.log rng_fail; do
  for out in "$host/file" "../../../../../../../../../..$host/file"; do
    new_unit
    rm -f "$unit/sim/$state" && ln -s "$out" "$unit/sim/$state"
    case $state in
      key_phrase) expect_reply 1 'cannot encode' encode --iv 1 secret ;;
      effects.log) expect_reply 1 "cannot (read|write) .*sim/$state" interfaces down ;;
      rng_fail) expect_reply 1 "cannot write .*sim/$state: Too many levels of symbolic links" rng-fail on ;;
      events.log)
        expect_reply 1 "cannot read .*sim/$state" status
        expect_reply 1 "cannot write .*sim/$state" interfaces down
        ;;
      *) expect_reply 1 "sim/$state: Too many levels of symbolic links" status ;;
    esac
  done
done
host_intact "a link in the simulator's state"

# The library's own files of /data/etc, data/etc itself and its ssh directory: a link
# out of the unit, absolute or climbing, is never written, zeroed or removed through.
climb=../../../../../../../../../..
for out in "$host" "$climb$host"; do
  new_unit
  for name in fips_sys system.fips.cfg; do
    rm -f "$unit/data/etc/fips_sys" && ln -s "$out/etc/$name" "$unit/data/etc/$name"
    expect_reply 1 'enabling FIPS-CC mode failed' enable --seed-hex 00112233445566778899aabbccddeeff
    rm "$unit/data/etc/$name"
  done
  rm -f "$unit/data/etc/fips_sys" && ln -s "$out/etc/fips_sys" "$unit/data/etc/fips_sys"
  ln -s "$out/etc/fips_vpn_cfg_hashs.dat" "$unit/data/etc/fips_vpn_cfg_hashs.dat"
  ln -s "$out/etc/entropy_token.dat" "$unit/data/etc/entropy_token.dat"
  expect_reply 0 '^Entropy-token mode: 1 ' status
  expect_reply 1 'cannot write the entropy-token setting' token-mode 4
  # The links themselves are the unit's entries: disable removes them.
  expect_reply 0 '^FIPS-CC mode disabled(; it takes effect when the unit restarts)?$' disable
  for name in fips_sys fips_vpn_cfg_hashs.dat entropy_token.dat; do
    [ ! -L "$unit/data/etc/$name" ] || fail "disable left the link data/etc/$name"
  done
  ln -s "$out/etc/fips_vpn_cfg_hashs.dat" "$unit/data/etc/fips_vpn_cfg_hashs.dat"
  expect_reply 0 '' fips-cc on
  expect_reply 1 'cannot check /data/config' check-config
  # A new seal takes the link's place in the unit.
  expect_reply 0 '^sealed /data/config' seal-config
  { [ -f "$unit/data/etc/fips_vpn_cfg_hashs.dat" ] && [ ! -L "$unit/data/etc/fips_vpn_cfg_hashs.dat" ]; } ||
    fail "seal-config did not replace the link by the seal"
  expect_reply 0 'matches' check-config
  ln -s "$out/etc/ssh" "$unit/data/etc/ssh"
  expect_reply 0 '' remove-ssh-keys
  host_intact "a link at a file of /data/etc ($out)"
  new_unit
  mv "$unit/data/etc" "$unit/data/etc.real" && ln -s "$out/etc" "$unit/data/etc"
  expect_reply 1 'enabling FIPS-CC mode failed' enable --seed-hex 00112233445566778899aabbccddeeff
  expect_reply 1 'cannot write the entropy-token setting' token-mode 2
  expect_reply 1 'cannot seal' seal-config
  expect_reply 1 'cannot open the directory /data/etc' zero-dir /data/etc
  expect_reply 1 'cannot copy to /data/etc/fips_sys' copy /data/config/system.conf /data/etc/fips_sys
  expect_reply 0 '' remove-ssh-keys
  expect_reply 0 '^FIPS-CC mode disabled(; it takes effect when the unit restarts)?$' disable
  expect_reply 0 '^FIPS mode: +off$' status
  host_intact "data/etc as a link ($out)"
done

# --- A FIFO where a file belongs: refused at once, never waited on.
new_unit
for name in data/etc/fifo data/etc/seed_fifo; do mkfifo "$unit/$name"; done
expect_reply 1 'not a regular file' enable --seed-file /data/etc/seed_fifo
expect_reply 1 'not a regular file' md5 /data/etc/fifo
expect_reply 1 'not a regular file' copy /data/etc/fifo /data/etc/x
expect_reply 1 'not a regular file' copy /data/config/system.conf /data/etc/fifo
expect_reply 1 'not a regular file' zero /data/etc/fifo
expect_reply 1 'not a regular file' lookahead /data/etc/fifo
expect_reply 1 'not a regular file' lookahead-v53 /data/etc/fifo
expect_reply 1 'cannot read DH parameters from /data/etc/fifo: not a regular file' dh-check /data/etc/fifo 2
expect_reply 1 '' zero-dir /data/etc/fifo
expect_reply 1 'not a regular file' check-image /data/etc/fifo
expect_reply 1 'not a regular file' sign-image /data/etc/fifo
expect_reply 1 'cannot read an RSA private key from /data/etc/fifo: not a regular file' rsa-test /data/etc/fifo
rm "$unit/dev/console" && mkfifo "$unit/dev/console"
expect_reply 1 'not a regular file' console 'hello'
# The library's files of /data/etc.
new_unit
mkfifo "$unit/data/etc/fips_sys"
expect_reply 1 'enabling FIPS-CC mode failed' enable --seed-hex 00112233445566778899aabbccddeeff
expect_reply 1 'the key could not be destroyed' disable
rm -f "$unit/data/etc/fips_sys" && mkfifo "$unit/data/etc/system.fips.cfg"
expect_reply 1 'enabling FIPS-CC mode failed' enable --seed-hex 00112233445566778899aabbccddeeff
rm "$unit/data/etc/system.fips.cfg" && mkfifo "$unit/data/etc/entropy_token.dat"
# A token setting there but unreadable requires the token.
expect_reply 0 '^Entropy-token mode: 4 ' status
expect_reply 1 'cannot write the entropy-token setting' token-mode 2
expect_reply 0 '^entropy-token mode 1$' token-mode 1
expect_reply 0 '' fips-cc on
mkfifo "$unit/data/etc/fips_vpn_cfg_hashs.dat"
expect_reply 1 'cannot check /data/config' check-config
expect_reply 0 '^sealed /data/config' seal-config
expect_reply 0 'matches' check-config
mkdir -p "$unit/data/etc/ssh" && mkfifo "$unit/data/etc/ssh/authorized_keys"
expect_reply 0 '' remove-ssh-keys
for state in flags flags.lock config.conf key_phrase serial_number events.log effects.log rng_fail; do
  new_unit
  rm -f "$unit/sim/$state" && mkfifo "$unit/sim/$state"
  case $state in
    key_phrase) expect_reply 1 'cannot encode' encode --iv 1 secret ;;
    flags) expect_reply 1 "cannot read .*sim/flags: not a regular file" status ;;
    flags.lock) expect_reply 1 "cannot lock .*sim/flags.lock: not a regular file" status ;;
    events.log) expect_reply 1 "cannot read .*sim/$state: not a regular file" status ;;
    effects.log) expect_reply 1 "cannot (read|write) .*sim/$state: not a regular file" interfaces down ;;
    rng_fail) expect_reply 1 "cannot write .*sim/$state: not a regular file" rng-fail on ;;
    *) expect_reply 1 "sim/$state: not a regular file" status ;;
  esac
done

# --- Mode flags that cannot be written or read are an error of the command, never "off".
new_unit
mkdir "$unit/sim/flags.new" && touch "$unit/sim/flags.new/x"
expect_reply 1 'cannot write .*sim/flags.new: Is a directory' enable --seed-hex 00112233445566778899aabbccddeeff
rm -r "$unit/sim/flags.new"
expect_reply 0 '^FIPS mode: +off$' status
expect_reply 0 '' enable --seed-hex 00112233445566778899aabbccddeeff
mkdir "$unit/sim/flags.new" && touch "$unit/sim/flags.new/x"
expect_reply 1 'cannot write .*sim/flags.new: Is a directory' disable
rm -r "$unit/sim/flags.new"
expect_reply 0 '^FIPS mode: +on$' status
# A sealed tree changed afterwards: check-config fails whatever is wrong with the flags.
expect_reply 0 '' fips-cc on
expect_reply 0 '' seal-config
echo "changed" >>"$unit/data/config/system.conf"
for damage in 'fips_mode=1\nfips_cc=7\nentropy_token=-1\n' 'fips_mode=1\nentropy_token=-1\n' \
  'fips_mode=1\nfips_cc=0\nfips_cc=1\nentropy_token=-1\n' 'fips_mode=1\nfips_cc=1\nentropy_token=3\n' \
  'fips_mode=x\nfips_cc=1\nentropy_token=-1\n' 'garbage\n' ''; do
  printf '%b' "$damage" >"$unit/sim/flags"
  expect_reply 1 'sim/flags is damaged' check-config
  expect_reply 1 'sim/flags is damaged' status
done
rm "$unit/sim/flags" && mkdir "$unit/sim/flags"
expect_reply 1 'cannot read .*sim/flags' check-config
expect_reply 1 "cannot read .*sim/flags" restart

# --- A disable that could not destroy the key says so and fails; the mode goes off all the same.
new_unit
expect_reply 0 '' enable --seed-hex 00112233445566778899aabbccddeeff
# Beyond the 1 KiB files may reach here, the zeros cannot all be written; the key's name is removed.
head -c 4096 /dev/urandom >>"$unit/data/etc/fips_sys"
out=$( (trap '' XFSZ; ulimit -f 1; timeout 20 "$fipsctl" --root "$unit" disable 2>&1) )
rc=$?
[ $rc -eq 1 ] || fail "disable of a key that cannot be overwritten: exit $rc, expected 1: $out"
[ "$out" = "fipsctl: the key could not be destroyed: a key file was removed without being overwritten with zeros; FIPS mode is off" ] ||
  fail "disable of a key that cannot be overwritten: $out"
expect_reply 0 '^FIPS mode: +off$' status
expect_reply 0 '' enable --seed-hex 00112233445566778899aabbccddeeff
# A key that cannot be removed is named.
rm "$unit/data/etc/fips_sys" && mkdir -p "$unit/data/etc/fips_sys/x"
expect_reply 1 '^fipsctl: the key could not be destroyed: /data/etc/fips_sys left on the unit; FIPS mode is off$' disable
grep -q disabled <<<"$said" && fail "disable that left a key said: $said"
expect_reply 0 '^FIPS mode: +off$' status

# --- A configuration that cannot be read is an error naming it, not an empty database.
new_unit
rm "$unit/sim/config.conf" && mkdir "$unit/sim/config.conf"
expect_reply 1 'sim/config.conf: not a regular file' interfaces down
! grep -q 'interface port1 down' "$unit/sim/effects.log" 2>/dev/null || fail "interfaces went down without a configuration"
! grep -q 'Bring interfaces down' "$unit/sim/events.log" 2>/dev/null || fail "logged success without a configuration"

# --- Output that cannot be written is a failure, with one line on standard error.
new_unit
text=$(run encode --iv 7 'pass phrase')
mkdir -p "$unit/data/etc/d" && printf 'key' >"$unit/data/etc/d/k"
printf 'an upgrade image\n' >"$unit/data/upgrade.out"
openssl genrsa -out "$unit/data/etc/rsa.pem" 1024 2>/dev/null || fail "openssl genrsa"
# Every command that prints, each of which succeeds on this unit in this order.
for command in "status" "encode --iv 7 secret" "decode $text" "md5 /data/config/system.conf" "events" \
  "copy /data/config/system.conf /data/etc/c" "zero /data/etc/c" "zero-dir /data/etc/d" "interfaces restore" \
  "interfaces down" "lookahead /data/config/system.conf" "lookahead-v53 /data/config/system.conf" \
  "check-image /data/upgrade.out" "enable --seed-hex 00112233445566778899aabbccddeeff" "token-mode 2" \
  "fips-cc on" "seal-config" "check-config" "restart" "sign-image" "check-firmware" "stack" "remove-ssh-keys" "rsa-test /data/etc/rsa.pem" "disable" "reboot" "error-mode diagnose" "--help" \
  "status --help"; do
  # shellcheck disable=SC2086 # the words of the command
  timeout 20 "$fipsctl" --root "$unit" $command >/dev/full 2>"$work/err" </dev/null
  rc=$?
  [ $rc -eq 1 ] || fail "$command >/dev/full: exit $rc, expected 1"
  { grep -qx 'fipsctl: write error on standard output: No space left on device' "$work/err" &&
    [ "$(wc -l <"$work/err")" -eq 1 ]; } || fail "$command >/dev/full: $(cat "$work/err")"
done
timeout 20 "$fipsctl" --root "$work/printed_init" init >/dev/full 2>"$work/err"
rc=$?
{ [ $rc -eq 1 ] && grep -qx 'fipsctl: write error on standard output: No space left on device' "$work/err"; } ||
  fail "init >/dev/full: exit $rc: $(cat "$work/err")"

finish "fipsctl on a hostile unit passed"
