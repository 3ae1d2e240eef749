#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What fipsctl reports is what happened underneath the library: a seeding that
# fed nothing to the kernel or kept the fallback's own seed fails and says so;
# status tells a file it cannot read from tampering, in its text and --json;
# FIPS mode on without a seed key is flagged; an event's origin is an object.
# Failures of the system are injected with strace.
#   unit_report_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
command -v strace >/dev/null || die "strace is missing (scripts/deps.sh installs it)"
state=$unit/data/etc/prng_state

run init >/dev/null
run token-mode 2 >/dev/null

# A normal seeding feeds the kernel and succeeds.
[ "$(status_of run seed)" = 0 ] || die "a seeding: $(cat "$work/err")"
expect '^effect: random-device command 0x40045200 \(feed\): count 32, ' "$(cat "$work/out")"

# The unit's /dev/urandom missing: the library logs its failure and goes on as if it
# had fed the kernel; the command does not.
mv "$unit/dev/urandom" "$work/urandom"
for command in seed reseed; do
  [ "$(status_of run $command)" = 1 ] || die "$command with no /dev/urandom succeeded"
  [ "$(cat "$work/err")" = "fipsctl: ${command}ing fed nothing to the kernel: the library could not open the unit's /dev/urandom" ] ||
    die "$command with no /dev/urandom: $(cat "$work/err")"
  grep -q 'feed' "$work/out" && die "$command with no /dev/urandom shows a feed: $(cat "$work/out")"
done
grep -qF 'Failed to initialize PRNG, 84.' "$unit/sim/messages.log" || die "the library's own line is logged"
# A directory in its place opens, but takes no feed.
mkdir "$unit/dev/urandom"
[ "$(status_of run seed)" = 1 ] || die "a seeding into a directory succeeded"
[ "$(cat "$work/err")" = "fipsctl: seeding fed nothing to the kernel: the unit's random device refused the feed (the unit's /dev/urandom is no device)" ] ||
  die "a seeding into a directory: $(cat "$work/err")"
rmdir "$unit/dev/urandom"
mv "$work/urandom" "$unit/dev/urandom"

# The platform's generator failing: the seed saved is the fallback's own, whose last
# eight bytes are the previous state's.
before=$(hex_of "$state")
[ "$(status_of traced -e trace=getrandom -e inject=getrandom:error=EIO -- reseed)" = 1 ] ||
  die "a reseeding without the generator succeeded"
[ "$(cat "$work/err")" = "fipsctl: reseeding got 0 of 32 bytes from the platform's random generator (Input/output error): the seed saved is the old method's fallback seed, not the generator's output" ] ||
  die "a reseeding without the generator: $(cat "$work/err")"
[ "$(hex_of "$state" | cut -c49-)" = "${before:48}" ] || die "the fallback's seed was not what was saved"
[ "$(status_of run reseed)" = 0 ] || die "a reseeding with the generator back: $(cat "$work/err")"

# Status: an image that cannot be read is no mismatch.
image_fault=(-P "$unit/data/rootfs.gz" -e trace=read -e inject=read:error=EIO)
[ "$(status_of traced "${image_fault[@]}" -- status)" = 0 ] || die "status with an unreadable image"
expect '^Installed images:   cannot be read: /data/rootfs.gz: Input/output error$' "$(cat "$work/out")"
[ "$(status_of traced "${image_fault[@]}" -- status --json)" = 0 ] || die "status --json with an unreadable image"
json '.images_verified == null and .images_state == "unreadable"
      and .images_error == "/data/rootfs.gz: Input/output error"'
mv "$unit/data/vmlinuz.chk" "$work/vmlinuz.chk"
[ "$(status_of run status --json)" = 0 ] || die "status --json with a missing signature"
json '.images_verified == null and .images_state == "absent" and .images_error == "/data/vmlinuz.chk is missing"'
mv "$work/vmlinuz.chk" "$unit/data/vmlinuz.chk"
cp "$unit/data/vmlinuz" "$work/vmlinuz"
printf 'x' >>"$unit/data/vmlinuz"
[ "$(status_of run status --json)" = 0 ] || die "status --json with a changed image"
json '.images_verified == false and .images_state == "mismatch" and .images_error == null'
cp "$work/vmlinuz" "$unit/data/vmlinuz"

# The seal: each state in the text and in --json, FIPS-CC mode on.
run fips-cc on >/dev/null
seal=$unit/data/etc/fips_vpn_cfg_hashs.dat
seal_is() {  # seal_is <text after "Configuration seal: "> <jq test> [strace options]
  local text=$1 test=$2
  shift 2
  if [ $# -gt 0 ]; then set -- traced "$@" --; else set -- run; fi
  [ "$(status_of "$@" status)" = 0 ] || die "status: $(cat "$work/err")"
  grep -qxF "Configuration seal: $text" "$work/out" || die "expected the seal $text in: $(cat "$work/out")"
  [ "$(status_of "$@" status --json)" = 0 ] || die "status --json: $(cat "$work/err")"
  json "$test"
}
seal_is 'absent' '.seal_present == false and .seal_matches == null and .seal_state == "absent"'
run seal-config >/dev/null
seal_is 'present, matches /data/config' '.seal_matches == true and .seal_state == "match" and .seal_error == null'
seal_is 'cannot be read: /data/etc/fips_vpn_cfg_hashs.dat: Permission denied' \
  '.seal_matches == null and .seal_state == "unreadable"
   and .seal_error == "/data/etc/fips_vpn_cfg_hashs.dat: Permission denied"' \
  -P data/etc/fips_vpn_cfg_hashs.dat -e trace=openat2 -e inject=openat2:error=EACCES
echo "changed" >>"$unit/data/config/system.conf"
seal_is 'present, does not match /data/config' '.seal_matches == false and .seal_state == "mismatch"'
rm "$seal"
mkfifo "$seal"
seal_is 'cannot be read: /data/etc/fips_vpn_cfg_hashs.dat: not a regular file' \
  '.seal_present and .seal_matches == null and .seal_state == "unreadable"'
rm "$seal"
mkdir "$seal"
seal_is 'cannot be read: /data/etc/fips_vpn_cfg_hashs.dat: is a directory' '.seal_state == "unreadable"'
[ "$(status_of run check-config)" = 1 ] || die "check-config on a directory"
[ "$(cat "$work/err")" = "fipsctl: cannot check /data/config: the seal /data/etc/fips_vpn_cfg_hashs.dat: is a directory" ] ||
  die "check-config on a directory: $(cat "$work/err")"
rmdir "$seal"
run seal-config >/dev/null
run fips-cc off >/dev/null
seal_is 'present, not checked (FIPS-CC mode off)' '.seal_matches == null and .seal_state == "not_checked"'
# A seal one byte short is short in either mode: never "not checked", never a fault of the tree.
truncate -s 31 "$seal"
for mode in off on; do
  run fips-cc "$mode" >/dev/null
  seal_is 'cannot be read: /data/etc/fips_vpn_cfg_hashs.dat holds 31 bytes, not 32' \
    '.seal_present and .seal_matches == null and .seal_state == "unreadable"
     and .seal_error == "/data/etc/fips_vpn_cfg_hashs.dat holds 31 bytes, not 32"'
done
run seal-config >/dev/null
run fips-cc off >/dev/null

# FIPS mode on without its seed key is flagged; with it, not.
run enable >/dev/null
run token-mode 2 >/dev/null  # enable asks for the token, which a seeding below would wait for
[ "$(status_of run status --json)" = 0 ] || die "status --json after enable"
json '.fips_mode and .fips_mode_without_seed_key == false'
grep -q '^Seed key:' <(run status) && die "a seed key is there, yet flagged missing"
mv "$unit/data/etc/fips_sys" "$work/fips_sys"
[ "$(status_of run status)" = 0 ] || die "status without a seed key"
expect '^Seed key:           MISSING: FIPS mode is on without /data/etc/fips_sys$' "$(cat "$work/out")"
[ "$(status_of run status --json)" = 0 ] || die "status --json without a seed key"
json '.fips_mode and .fips_mode_without_seed_key and .key_files["/data/etc/fips_sys"] == "absent"'
mv "$work/fips_sys" "$unit/data/etc/fips_sys"

# An event's origin: the key=value words of who logged it, as an object.
run interfaces down >/dev/null
[ "$(status_of run events --json --last 2)" = 0 ] || die "events --json"
json '(.events | length) == 2 and .events[-1].text == "Bring interfaces down."
      and (.events | all(.[]; .origin | type == "object"))
      and ([.events[].origin | keys] | flatten | all(. == "category" or . == "user" or . == "origin"))'
printf '%s\n' '2026-01-01T00:00:00Z id=7 level=3 user=admin origin=ssh Admin did a thing' >>"$unit/sim/events.log"
[ "$(status_of run events --json --last 1)" = 0 ] || die "events --json of an administrator's event"
json '.events == [{"torn": false, "time": "2026-01-01T00:00:00Z", "id": 7, "level": 3,
                   "origin": {"user": "admin", "origin": "ssh"}, "text": "Admin did a thing"}]'
json_style
run seed >/dev/null
[ "$(status_of run events --json --last 1)" = 0 ] || die "events --json of a system event"
json '.events[0].origin == {"category": "daemon"}'
# The stored token mode and the file it came from: a setting file that could not be
# opened (a directory there) stores mode 4; once it is gone, status says so and that a
# restart reloads it, which it does.
run restart >/dev/null
token_file=/data/etc/entropy_token.dat token=$unit/data/etc/entropy_token.dat
rm -f "$token" && mkdir "$token"
[ "$(status_of run status --json)" = 0 ] || die "status with a directory as the token file"
json '.entropy_token_mode == 4 and (.entropy_token_mode_stored | not) and .entropy_token_file_differs == null'
rmdir "$token"
[ "$(status_of run status)" = 0 ] || die "status after the token file went"
expect "^Entropy-token mode: 4 \(token required; stored since the last restart, which reloads it from $token_file\)$" "$(cat "$work/out")"
expect "^ +$token_file is absent, which loads as mode 1: fipsctl restart reloads the mode$" "$(cat "$work/out")"
run restart >/dev/null
[ "$(status_of run status --json)" = 0 ] || die "status after the restart: $(cat "$work/err")"
json '.entropy_token_mode == 1 and .entropy_token_file_differs == null'
# A key file the library could not remove (it skips a failed removal) is named, never
# reported removed; the run after it removes what is left.
ssh=$unit/data/etc/ssh
mkdir -p "$ssh" && printf 'key\n' | tee "$ssh/authorized_keys" >"$ssh/authorized_keys2"
[ "$(status_of traced -P "$ssh" -e trace=unlinkat -e inject=unlinkat:error=EIO:when=1 -- remove-ssh-keys)" = 1 ] ||
  die "remove-ssh-keys whose removal failed succeeded: $(cat "$work/out")"
left=$(cd "$ssh" && ls)
{ [ -n "$left" ] && [ "$(printf '%s\n' "$left" | wc -l)" = 1 ]; } || die "strace failed no removal alone: $left"
[ "$(cat "$work/err")" = "fipsctl: cannot remove the SSH authorized-keys files: /data/etc/ssh/$left is still there" ] ||
  die "remove-ssh-keys whose removal failed: $(cat "$work/err")"
{ [ "$(status_of run remove-ssh-keys)" = 0 ] && [ -z "$(ls "$ssh")" ]; } || die "remove-ssh-keys after a failed removal"
echo "unit report passed"
