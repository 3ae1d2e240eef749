#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Power cuts behind fipsctl's changing commands. Each command runs once on a prepared unit
# under strace; crash_states builds from its calls every state a cut can leave (see its
# header for the model); each state, on a copy of the unit, then goes through the next
# boot's path: restart, status, selftest, seed, enable. The unit must come up coherent or
# refuse with a message, never misbehave silently:
#   - FIPS mode on (and not reported as without its key) only with a whole seed key;
#   - the entropy-token mode after the restart one the unit had before or after the
#     command, or 4 (the safe side);
#   - no restart that reports success while the unit stays shut down;
#   - no seeding that takes a short PRNG state without a word, and none that leaves one;
#   - a seed or enable that refuses leaves the unit's key files and flags as they were;
#   - an enable that succeeds leaves the whole key and a whole script section on a line of
#     its own; every event the log reader returns has its id (or is called torn) and swallowed
#     no record after it;
#   - every step exits 0 or 1 (1 with a line on standard error), within its time, with no
#     sanitizer report.
# crash_states must replay each command into exactly what it left, or the run stops.
#
#   crash_states.sh CRASH-STATES FIPSCTL
#   FIPS_CRASH_STATES=full   each file varied at every cut and every tear of a write (crash_states --full)
#   FIPS_CRASH_ONLY=ID       one command of the table
#   FIPS_CRASH_KEEP=1        keep the states that failed (their directory is printed)
#   FIPS_CRASH_JOBS=N        states at once (default: the processors, at most 4)
#   FIPS_TEST_QUICK=1        every third state of each command (the sanitizer build's)
set -euo pipefail
model=$(realpath "$1")
fipsctl=$(realpath "$2")
# shellcheck source=tests/support/session.sh
source "$(dirname "$0")/../support/session.sh"
keep_going=1

readonly kKeyHex=00112233445566778899aabbccddeeff
readonly kNewKeyHex=ffeeddccbbaa99887766554433221100
readonly kTrace=open,openat,openat2,creat,write,pwrite64,writev,lseek,ftruncate,fchmod,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,fsync,fdatasync,sync,syncfs,close
readonly kStepSeconds=60
command -v strace >/dev/null || die "strace is missing (scripts/deps.sh installs it)"
command -v jq >/dev/null || die "jq is missing (scripts/deps.sh installs it)"

# The changing commands: id, the fixture they start from (- for none: the command makes
# the unit), then the arguments.
readonly commands=(
  "init          -       init"
  "enable        off     enable --dynamic-token --seed-hex $kKeyHex"
  "disable       on      disable"
  "token-mode    on      token-mode 4"
  "seed          on      seed"
  "seal-config   stale   seal-config"
  "error-mode    on      selftest --break config --key /data/etc/rsa.key"
  "restart       down    restart"
)

tool() { local root=$1; shift; timeout "$kStepSeconds" "$fipsctl" --root "$root" "$@" </dev/null; }
bytes_of() {  # bytes_of HEX: the bytes its digits spell
  local hex=$1 escaped=
  while [ -n "$hex" ]; do
    escaped+="\\x${hex:0:2}"
    hex=${hex:2}
  done
  printf '%b' "$escaped"
}

make_fixtures() {
  local base=$work/base
  mkdir -p "$base"
  tool "$base/off" init >/dev/null
  openssl genrsa -out "$base/off/data/etc/rsa.key" 2048 2>/dev/null || die "openssl cannot make the self-tests' key pair"
  tool "$base/off" token-mode 2 >/dev/null
  cp -a "$base/off" "$base/on"
  tool "$base/on" enable --seed-hex "$kKeyHex" >/dev/null
  tool "$base/on" token-mode 2 >/dev/null
  tool "$base/on" restart >/dev/null
  tool "$base/on" seal-config >/dev/null
  tool "$base/on" seed >/dev/null
  cp -a "$base/on" "$base/stale"
  echo "changed behind the seal's back" >>"$base/stale/data/config/system.conf"
  cp -a "$base/on" "$base/down"
  tool "$base/down" selftest --break config --key /data/etc/rsa.key >/dev/null 2>&1 || true
  [ "$(tool "$base/down" status --json | jq -r '.error_mode != null')" = true ] || die "the down fixture is not shut down"
  bytes_of "$kKeyHex" >"$work/key.bin"
  bytes_of "$kNewKeyHex" >"$work/new_key.bin"
  # The script a clean enable writes on a unit without one: the section the checks look for.
  cp -a "$base/off" "$work/section_unit"
  tool "$work/section_unit" enable --seed-hex "$kNewKeyHex" >/dev/null
  cp "$work/section_unit/data/etc/system.fips.cfg" "$work/section"
}

# The entropy-token mode a unit comes up in: after a restart on a copy.
mode_after_restart() {  # mode_after_restart UNIT
  local copy=$work/mode_probe
  rm -rf "$copy" && cp -a "$1" "$copy"
  tool "$copy" restart >/dev/null 2>&1 || true
  tool "$copy" status --json 2>/dev/null | jq -r .entropy_token_mode
}

# --- one state ---------------------------------------------------------------------------

finding() { printf '%s\n' "$*" >>"$state/findings"; }
size_of() { if [ -f "$1" ]; then stat -c %s "$1"; else echo absent; fi; }
is_zero() { cmp -s -n "$(stat -c %s "$1")" "$1" /dev/zero; }

# A whole seed key: one that a command wrote in full.
whole_key() {  # whole_key FILE
  local key
  [ -s "$1" ] && ! is_zero "$1" || return 1
  for key in "$work/key.bin" "$work/new_key.bin"; do cmp -s "$1" "$key" && return 0; done
  return 1
}

# What enable appended to the script since it was SIZE bytes (or absent): a whole section, as
# many lines as a clean enable writes with its first and last, that starts on a line of its own.
whole_section() {  # whole_section SCRIPT SIZE
  local added=$state/added first_byte=
  [ -f "$1" ] || return 1
  if [ "$2" = absent ] || [ "$2" = 0 ]; then
    cp "$1" "$added"
  else
    tail -c +"$2" "$1" >"$added"
    # The script's old last byte, then what was appended.
    first_byte=$(head -c 1 "$added" | od -An -tx1 | tr -d ' ')
    tail -c +2 "$added" >"$added.rest" && mv "$added.rest" "$added"
    if [ "$first_byte" != 0a ]; then
      # After a torn last line the section must begin with the line feed that ends it.
      [ "$(head -c 1 "$added" | od -An -tx1 | tr -d ' ')" = 0a ] || return 1
      tail -c +2 "$added" >"$added.rest" && mv "$added.rest" "$added"
    fi
  fi
  [ "$(wc -l <"$added")" = "$(wc -l <"$work/section")" ] &&
    [ "$(head -n 1 "$added")" = "$(head -n 1 "$work/section")" ] &&
    [ "$(tail -n 1 "$added")" = "$(tail -n 1 "$work/section")" ]
}

# The unit's key files and flags, to tell whether a refusal changed them.
key_state() { (cd "$1" && sha256sum data/etc/fips_sys data/etc/prng_state data/etc/entropy_token.dat data/etc/system.fips.cfg sim/flags 2>&1) || true; }

# step NAME ARGS...: one step of the boot path on the state's unit; its exit status in $rc.
step() {
  local name=$1
  shift
  rc=0
  tool "$unit" "$@" >"$state/$name.out" 2>"$state/$name.err" || rc=$?
  case $rc in
    0) ;;
    1) [ -s "$state/$name.err" ] || finding "$name exits 1 without a word" ;;
    124) finding "$name hangs (stopped after ${kStepSeconds}s)" ;;
    *) finding "$name exits $rc: $(head -n1 "$state/$name.err")" ;;
  esac
  if grep -qE 'Sanitizer|runtime error:' "$state/$name.err"; then finding "$name: $(grep -m1 -E 'Sanitizer|runtime error:' "$state/$name.err")"; fi
  return 0
}

# status_now: status --json after a step, into $state/status.json; false when it gave none.
status_now() {
  tool "$unit" status --json >"$state/status.json" 2>"$state/status.err" && jq -e . "$state/status.json" >/dev/null 2>&1
}
field() { jq -r "$1" "$state/status.json"; }

# What the restart left, as status reports it: a key in use is whole, a shut-down unit was not
# reported restarted, the token mode is the unit's old or new one or the safe side.
check_restarted() {  # check_restarted MODES
  local mode
  if [ "$(field '.fips_mode and (.fips_mode_without_seed_key | not)')" = true ] && ! whole_key "$unit/data/etc/fips_sys"; then
    finding "FIPS mode on with a seed key of $(size_of "$unit/data/etc/fips_sys") bytes that is no whole key, not reported ($([ "$rc" = 0 ] && echo 'restart exits 0' || echo 'restart refuses'))"
  fi
  if [ "$(field '.error_mode != null')" = true ] && { [ "$rc" = 0 ] || grep -q 'unit restarted' "$state/restart.out"; }; then
    finding "restart reports success ($(head -n1 "$state/restart.out")) while status shows the unit shut down"
  fi
  mode=$(field .entropy_token_mode)
  [[ " $1 4 " == *" $mode "* ]] ||
    finding "entropy-token mode $mode after restart, neither the unit's before or after the command ($1) nor 4; entropy_token.dat: $(head -c 40 "$unit/data/etc/entropy_token.dat" 2>/dev/null || echo absent)"
}

# The seeding: a success leaves a whole state and took none that was short; a refusal changed nothing.
check_seed() {  # check_seed PRNG-SIZE-BEFORE KEY-STATE-BEFORE
  if [ "$rc" = 0 ]; then
    [ "$(size_of "$unit/data/etc/prng_state")" = 32 ] ||
      finding "seed exits 0 leaving a PRNG state of $(size_of "$unit/data/etc/prng_state") bytes"
    case $1 in absent | 32) ;; *) finding "seed exits 0 having taken a PRNG state of $1 bytes without a word" ;; esac
  elif [ "$rc" = 1 ] && [ "$2" != "$(key_state "$unit")" ]; then
    finding "seed refuses ($(head -n1 "$state/seed.err")) after changing the unit"
  fi
}

# The enable: a success left the whole new key, a whole section and the mode on; a refusal changed nothing.
check_enable() {  # check_enable SCRIPT-SIZE-BEFORE KEY-STATE-BEFORE
  if [ "$rc" = 0 ]; then
    cmp -s "$unit/data/etc/fips_sys" "$work/new_key.bin" || finding "enable exits 0 without the whole new key"
    whole_section "$unit/data/etc/system.fips.cfg" "$1" ||
      finding "enable exits 0 but the section it appended does not stand whole on lines of its own"
    if ! status_now || [ "$(field .fips_mode)" != true ]; then finding "enable exits 0 but status shows FIPS mode off"; fi
  elif [ "$rc" = 1 ] && [ "$2" != "$(key_state "$unit")" ]; then
    finding "enable refuses ($(head -n1 "$state/enable.err")) after changing the unit"
  fi
}

check_state() {  # check_state STATE-DIR FIXTURE-DIR MODES
  state=$1
  local base=$2 modes=$3 mode=unknown prng before script_size
  unit=$state/unit
  if [ -d "$base" ]; then cp -a "$base" "$unit"; else mkdir -p "$unit"; fi
  while IFS= read -r path; do rm -rf "${unit:?}/$path"; done <"$state/touched"
  cp -a "$state/files/." "$unit/"
  prng=$(size_of "$unit/data/etc/prng_state")

  step restart restart
  # A unit that status cannot read still goes on through the boot: what follows must refuse too.
  if status_now; then
    check_restarted "$modes"
    mode=$(field .entropy_token_mode)
  elif [ ! -s "$state/status.err" ]; then
    finding "status after restart gives neither a report nor a reason"
  fi
  # With the token required and none attached, seeding and the self-tests wait: the safe side.
  if [ "$mode" != 4 ]; then
    local key=()
    [ ! -f "$unit/data/etc/rsa.key" ] || key=(--key /data/etc/rsa.key)
    step selftest selftest "${key[@]}"
    before=$(key_state "$unit")
    step seed seed
    check_seed "$prng" "$before"
  fi
  before=$(key_state "$unit")
  script_size=$(size_of "$unit/data/etc/system.fips.cfg")
  step enable enable --seed-hex "$kNewKeyHex"
  check_enable "$script_size" "$before"

  if tool "$unit" events --json >"$state/events.json" 2>/dev/null; then
    jq -e '[.events[] | select((.id == null and .torn != true) or ((.text // "") | test(" id=[0-9]+ level=")))] | length == 0' "$state/events.json" >/dev/null 2>&1 ||
      finding "events --json gives an event without its id that it does not call torn, or one that swallowed the next record"
  fi
  return 0
}

# --- the commands ------------------------------------------------------------------------

# The model replays the command's own calls into what the command left on the unit it ran on;
# one that does not proves nothing about the states it builds from them.
check_model() {  # check_model ID STATES TRACED-UNIT
  local final=$2/final path replayed ran
  while IFS= read -r path; do
    replayed=$final/files/$path ran=$3/$path
    if [ -f "$replayed" ] || [ -f "$ran" ]; then
      if ! cmp -s "$replayed" "$ran" || [ "$(stat -c %a "$replayed")" != "$(stat -c %a "$ran")" ]; then
        die "crash_states replays $1 otherwise than it ran: $path differs"
      fi
    elif [ -e "$replayed" ] || [ -e "$ran" ]; then
      if [ ! -d "$replayed" ] || [ ! -d "$ran" ]; then die "crash_states replays $1 otherwise than it ran: $path"; fi
    fi
  done <"$final/touched"
}

run_command() {  # run_command ID FIXTURE ARGS...
  local id=$1 fixture=$2 dir=$work/runs/$1
  shift 2
  local base=$work/base/$fixture traced_unit=$dir/traced
  mkdir -p "$dir"
  [ "$fixture" = - ] || cp -a "$base" "$traced_unit"
  local rc=0
  # The sanitizers' leak check cannot run under ptrace; their other checks stay on.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -y -xx -s 1048576 -o "$dir/trace" -e trace="$kTrace" \
    "$fipsctl" --root "$traced_unit" "$@" >"$dir/out" 2>"$dir/err" </dev/null || rc=$?
  grep -q . "$dir/trace" || die "strace could not run fipsctl $*"
  # The error mode's entry fails the self-test by design; everything else succeeds.
  [ "$rc" = 0 ] || [ "$id" = error-mode ] || die "$id without a cut exits $rc: $(head -n1 "$dir/err")"
  local count
  count=$("$model" ${full:+--full} "$dir/trace" "$traced_unit" "$base" "$dir/states") ||
    die "crash_states cannot read the trace of $id"
  check_model "$id" "$dir/states" "$traced_unit"
  local modes="" states
  [ "$fixture" = - ] || modes=$(mode_after_restart "$base")
  modes="$modes $(mode_after_restart "$traced_unit")"
  states=$(find "$dir/states" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*' | sort | sample 3)
  echo "$id: $count states from $(grep -c . "$dir/trace") calls, $(wc -l <<<"$states") checked"
  local running=0 one
  for one in $states; do
    (check_state "$one" "$base" "$modes") &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait
}

full=
case ${FIPS_CRASH_STATES:-quick} in
  quick) ;;
  full) full=1 ;;
  *) die "FIPS_CRASH_STATES is quick or full, not '$FIPS_CRASH_STATES'" ;;
esac
jobs=${FIPS_CRASH_JOBS:-$(nproc)}
[ "$jobs" -le 4 ] || [ -n "${FIPS_CRASH_JOBS:-}" ] || jobs=4

make_fixtures
for row in "${commands[@]}"; do
  read -r id fixture args <<<"$row"
  [ -z "${FIPS_CRASH_ONLY:-}" ] || [ "$id" = "$FIPS_CRASH_ONLY" ] || continue
  read -ra argv <<<"$args"
  run_command "$id" "$fixture" "${argv[@]}"
done

for findings in "$work"/runs/*/states/*/findings; do
  [ -e "$findings" ] || continue
  dir=$(dirname "$findings")
  while IFS= read -r line; do
    fail "$(basename "$(dirname "$(dirname "$dir")")"): $(cat "$dir/what"): ${line//$dir\/unit/<unit>}"
  done <"$findings"
done
if [ "$failures" -ne 0 ] && [ -n "${FIPS_CRASH_KEEP:-}" ]; then
  trap - EXIT
  echo "states kept in $work/runs" >&2
fi
finish "crash states passed"
