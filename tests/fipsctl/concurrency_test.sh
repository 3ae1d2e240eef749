#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sixteen loops of mixed commands on one unit at once. Every command must give the
# answer it would give alone (no false failure, no other run's events, no torn
# state), and the unit, looked at whenever no command holds it, must be in a state
# that some sequence of the commands leaves: FIPS mode on exactly when a seed key
# is kept, a seal that matches the tree, a saved PRNG state of 32 bytes, whole log
# lines.
#   concurrency_test.sh FIPSCTL
# FIPSCTL_CONCURRENCY_SECONDS sets how long the loops run (default 8); for a long run:
#   FIPSCTL_CONCURRENCY_SECONDS=600 ctest --preset default -R fipsctl_concurrency --timeout 900
set -euo pipefail
fipsctl=$1
seconds=${FIPSCTL_CONCURRENCY_SECONDS:-8}
source "$(dirname "$0")/../support/session.sh"
run init >/dev/null
run token-mode 1 >/dev/null
digest=$(run md5 /data/config/system.conf)
end=$((SECONDS + seconds))
mkdir "$work/loops"

# A loop: runs its commands in turn until the time is up; every wrong answer is a
# line in its own findings file. check OUT ERR STATUS says whether an answer is right.
waiting='^fipsctl: waiting for the unit: held by (pid [0-9]+ \([a-z-]+\)|another command)$'
finding() { printf '%s\n' "$*" | paste -sd '|' >>"$findings"; }
# answer WANT_STATUS STDOUT_PATTERN ARGS...: the command exits WANT_STATUS, its standard
# output has a line matching the pattern, and standard error says nothing but that it waited.
answer() {
  local want=$1 pattern=$2 out err status
  shift 2
  out=$(mktemp -p "$work/loops") err=$(mktemp -p "$work/loops")
  set +e
  "$fipsctl" --root "$unit" "$@" >"$out" 2>"$err"
  status=$?
  set -e
  if [ "$status" != "$want" ]; then
    finding "$*: exit $status, expected $want: $(cat "$err")"
  elif ! grep -qE -- "$pattern" "$out"; then
    finding "$*: expected /$pattern/ in: $(cat "$out")"
  elif grep -vE -- "$waiting|$allowed_err" "$err" | grep -q .; then
    finding "$*: said on standard error: $(cat "$err")"
  fi
  last_out=$(cat "$out")
  rm -f "$out" "$err"
}
loop() {
  local name=$1
  shift
  findings=$work/loops/$name.findings
  allowed_err='^$'
  : >"$findings"
  local rounds=0
  while [ $SECONDS -lt $end ]; do
    "$@"
    rounds=$((rounds + 1))
  done
  echo "$rounds" >"$work/loops/$name.rounds"
}

mode_switch() {
  allowed_err='^fipsctl: warning: /data/etc/system.fips.cfg already held a bootstrap script'
  answer 0 '^FIPS-CC mode enabled' enable --dynamic-token --seed-hex 00112233445566778899aabbccddeeff
  answer 0 '^FIPS-CC mode disabled(; it takes effect when the unit restarts)?$' disable
}
seeding() {
  for command in seed reseed; do
    answer 0 '^event: .*successfully' "$command"
    # Its own seeding, no other run's.
    [ "$(grep -c '^event: ' <<<"$last_out")" = 1 ] || finding "$command reported: $last_out"
  done
}
token() {
  answer 0 '^entropy-token mode 1$' token-mode 1
  answer 0 '^entropy-token mode 2$' token-mode 2
}
restarting() { answer 0 '^unit restarted; FIPS-CC mode (on|off)$' restart; }
flag() {
  answer 0 '^FIPS-CC flag on$' fips-cc on
  answer 0 '^FIPS-CC flag off$' fips-cc off
}
sealing() { answer 0 '^sealed /data/config' seal-config; }
checking() {
  # The tree never changes: a seal either matches it or is missing (disable removes it).
  local out status
  set +e
  "$fipsctl" --root "$unit" check-config >"$work/loops/check.out" 2>&1
  status=$?
  out=$(grep -vE "$waiting" "$work/loops/check.out")
  set -e
  case "$status:$out" in
    "0:/data/config matches its seal" | "0:FIPS-CC mode is off: the configuration is not checked") ;;
    "1:fipsctl: cannot check /data/config: the seal /data/etc/fips_vpn_cfg_hashs.dat is missing (seal-config makes it)") ;;
    *) finding "check-config: exit $status: $out" ;;
  esac
}
reporting() {
  # The seal's verdict is judged between commands (below): disable zeroizes the seal in
  # place before it removes it, and status, which never waits, may read it meanwhile.
  answer 0 '^\{' status --json
  jq -e '.images_verified == true' <<<"$last_out" >/dev/null || finding "status --json: $last_out"
  answer 0 '^\{"events": ' events --last 5 --json
  answer 0 "^$digest\$" md5 /data/config/system.conf
}
secrets() {
  answer 0 '.' encode --iv 1 'a secret'
  answer 0 '^a secret$' decode "$last_out"
}
# Between commands: the unit held (as a command holds it) and looked at whole.
invariants() {
  # shellcheck disable=SC2016 # the inner shell expands its own words
  flock "$unit" bash -c '
    unit=$1
    fail() { printf "%s\n" "$*"; }
    mode=$(sed -n "s/^fips_mode=//p" "$unit/sim/flags")
    key=$unit/data/etc/fips_sys
    if [ "$mode" = 1 ]; then [ -s "$key" ] || fail "FIPS mode on without a seed key"; fi
    if [ "$mode" = 0 ]; then [ ! -e "$key" ] || fail "FIPS mode off with a seed key left"; fi
    state=$unit/data/etc/prng_state
    size=$(stat -c %s "$state" 2>/dev/null || echo 32)
    [ "$size" = 32 ] || fail "a saved PRNG state of $size bytes"
    # status takes no lock: run here, it sees the unit between commands.
    "$2" --root "$unit" status --json | jq -e ".seal_matches != false" >/dev/null ||
      fail "a seal that matches nothing"
    [ ! -e "$unit/sim/events.log" ] || ! grep -vqE "^[^ ]+ id=[0-9]+ level=[0-9]+ " "$unit/sim/events.log" ||
      fail "a torn event line"
    [ ! -e "$unit/sim/holder" ] || fail "a holder recorded while none holds the unit: $(cat "$unit/sim/holder")"
    true
  ' _ "$unit" "$fipsctl" >>"$findings"
  sleep 0.1
}

loop mode1 mode_switch &
loop mode2 mode_switch &
loop seed1 seeding &
loop seed2 seeding &
loop seed3 seeding &
loop token token &
loop restart restarting &
loop flag flag &
loop seal1 sealing &
loop seal2 sealing &
loop check checking &
loop report1 reporting &
loop report2 reporting &
loop secrets secrets &
loop invariants1 invariants &
loop invariants2 invariants &
wait

found=0
for name in "$work"/loops/*.findings; do
  if [ -s "$name" ]; then
    found=1
    sed "s|^|$(basename "$name" .findings): |" "$name" | sort | uniq -c | sort -rn | head -5 >&2
  fi
done
for name in "$work"/loops/*.rounds; do
  [ "$(cat "$name")" -gt 0 ] || die "$(basename "$name" .rounds): no round finished in ${seconds} s"
done
[ "$found" = 0 ] || die "wrong answers or impossible states (above)"
echo "concurrency: $(cat "$work"/loops/*.rounds | paste -sd+ | sed 's/+/ + /g' | xargs expr) rounds in ${seconds} s, no finding"
