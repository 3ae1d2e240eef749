#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fipsctl for scripts: every reporting command's --json is one valid JSON object
# with its documented keys, before or after the command, all in one style (walked
# over every command's JSON here); a file name that JSON
# must escape comes back as it was; standard output carries no library line; a
# malformed --len is a usage error; output that cannot be written fails.
#   json_session_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

run init >/dev/null

for where in before after; do
  if [ $where = before ]; then st=(--json status); else st=(status --json); fi
  [ "$(status_of run "${st[@]}")" = 0 ] || die "status --json ($where): $(cat "$work/err")"
  json '.fips_mode == false and .fips_cc_mode == false and .error_mode == null and .entropy_token_mode == 1
        and .seal_present == false and .seal_matches == null and .images_verified == true
        and .interfaces == {"port1": "up", "port2": "up", "port3": "down", "port4": "up"}
        and .key_files["/data/etc/fips_sys"] == "absent" and .last_events == []
        and .entropy_token == "token_optional"'
  json_style
done

run enable >/dev/null
run restart >/dev/null
[ "$(status_of run seal-config --json)" = 0 ] || die "seal-config --json"
json '.tree == "/data/config" and .seal == "/data/etc/fips_vpn_cfg_hashs.dat"'
json_style
[ "$(status_of run check-config --json)" = 0 ] || die "check-config --json"
json '.checked == true and .matches == true and .forced_failure == false'
json_style
echo "changed" >>"$unit/data/config/system.conf"
[ "$(status_of run check-config --json)" = 1 ] || die "a changed tree: exit 1"
json '.checked == true and .matches == false'
[ "$(status_of run status --json)" = 0 ] || die "status --json with a changed tree"
json '.fips_mode and .fips_cc_mode and .entropy_token_mode == 4 and .seal_present and .seal_matches == false'
json_style
# A check that cannot be made says what is missing.
mv "$unit/data/etc/fips_vpn_cfg_hashs.dat" "$work/seal"
[ "$(status_of run check-config --json)" = 1 ] || die "a check without a seal fails"
json '.checked and .matches == null and .error == "the seal /data/etc/fips_vpn_cfg_hashs.dat is missing (seal-config makes it)"'
json_style
[ "$(cat "$work/err")" = "fipsctl: cannot check /data/config: the seal /data/etc/fips_vpn_cfg_hashs.dat is missing (seal-config makes it)" ] ||
  die "a missing seal: $(cat "$work/err")"
mv "$work/seal" "$unit/data/etc/fips_vpn_cfg_hashs.dat"
run interfaces down >/dev/null
run interfaces restore >/dev/null
[ "$(status_of run events --json)" = 0 ] || die "events --json"
json '(.events | map(.text)) == ["Bring interfaces down.", "Restore interfaces status."]'
json '.events | length == 2 and all(.[]; (.time | test("^[0-9]{4}-")) and (.id | type) == "number"
      and (.level | type) == "number" and (.text | type) == "string")'
json_style

# A name with a quote, a backslash, a tab and a byte that is not UTF-8.
name=$'odd "name" \\ \t\xff.txt'
printf 'abc' >"$unit/data/$name"
[ "$(status_of run md5 --json "/data/$name")" = 0 ] || die "md5 --json: $(cat "$work/err")"
json '.md5 == "900150983cd24fb0d6963f7d28e17f72"'
json_style
[ "$(jq -r .file "$work/out")" = $'/data/odd "name" \\ \t\xef\xbf\xbd.txt' ] ||
  die "the name did not come back: $(cat "$work/out")"

head -c 2048 /dev/urandom >"$unit/data/samples.bin"
[ "$(status_of run --json assess-entropy /data/samples.bin)" = 0 ] || die "--json assess-entropy: $(cat "$work/err")"
json '.samples == 2048 and .repetition_pass and (.min_entropy | type) == "number"'
json_style
# Both tracks on a small file: the estimators' and the permutation tests' names too.
[ "$(status_of run assess-entropy /data/samples.bin --all --seed 1 --json)" != 2 ] || die "--all --json: $(cat "$work/err")"
json '.iid.permutation.tests | has("num_directional_runs") and has("avg_collision") and has("periodicity_16")'
json_style

# The library's own decode diagnostic stays off standard output.
[ "$(status_of run decode --len 32 'not base64!')" = 1 ] || die "decoding bad text fails"
[ ! -s "$work/out" ] || die "decode printed on standard output: $(cat "$work/out")"
for len in abc 17 -16 512; do
  [ "$(status_of run encode --len "$len" --iv 1 x)" = 2 ] || die "--len $len: a usage error"
  [ "$(status_of run decode --len "$len" AAAA)" = 2 ] || die "decode --len $len: a usage error"
done
[ "$(run decode --len 48 "$(run encode --len 48 --iv 7 secret)")" = secret ] || die "--len 48 round trip"

# Output that cannot be written is a failure.
run token-mode 2 >/dev/null  # the RNG test would wait for a token in mode 4
run seal-config >/dev/null  # the tree was changed above
[ "$(status_of run selftest --json)" = 0 ] || die "selftest --json: $(cat "$work/err")"
json '[.tests[].pass] | all'
json_style
[ "$(status_of run selftest --json --break config)" = 1 ] || die "selftest --json --break config"
json '.error_mode.reason_name == "configure_file" and ([.tests[].state] | index("not_run"))'
json_style
[ "$(status_of run status --json)" = 0 ] || die "status --json of a unit in error mode"
json '.error_mode.shut_down and .error_mode.event.origin != null'
json_style
run restart >/dev/null
run token-mode 2 >/dev/null
for cmd in "status --json" "events --json" "md5 --json /data/config/vpn/tunnels.conf" "selftest --json" help; do
  # shellcheck disable=SC2086
  set +e; run $cmd >/dev/full 2>"$work/err"; rc=$?; set -e
  [ $rc = 1 ] || die "$cmd >/dev/full: exit $rc"
  grep -qx 'fipsctl: write error on standard output: No space left on device' "$work/err" ||
    die "$cmd >/dev/full: $(cat "$work/err")"
done
echo "json session passed"
