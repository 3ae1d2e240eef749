# SPDX-License-Identifier: Apache-2.0
# The harness of the end-to-end scripts, sourced once they have set $fipsctl (and
# $runner, emulated-token-run, for with_token): a scratch directory $work removed on
# exit, the unit $unit inside it, fipsctl run on the unit, and the checks they share.
# Each check fails the script at once; a script that sets keep_going=1 before sourcing
# this instead counts the failed checks, goes on, and ends with finish.
# shellcheck shell=bash
# shellcheck disable=SC2034 # the scripts that source this read what it sets
: "${fipsctl:?the script names fipsctl before it sources the harness}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unit=$work/unit
failures=0
# Words before fipsctl in run, such as (timeout 20) for a script whose units may hang it.
bound=()
# The exit status of the last expect_exit, and what its command printed (output, then errors).
said=

run() { "${bound[@]}" "$fipsctl" --root "$unit" "$@"; }
die() { printf '%s\n' "$*" >&2; exit 1; }
fail() {
  [ "${keep_going:-0}" = 1 ] || die "$@"
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
finish() {  # finish MESSAGE: the end of a script; with keep_going, fails it when a check did
  [ "$failures" -eq 0 ] || die "$failures failures"
  printf '%s\n' "$1"
}

# The exit status of a command, its output in $work/out and $work/err. The braces keep the
# shell's notice of a killed command out of the script's own output.
status_of() {
  local status=0
  { "$@" >"$work/out" 2>"$work/err" || status=$?; } 2>/dev/null
  echo "$status"
}

expect() {  # expect PATTERN TEXT: the text holds a line matching the extended regular expression
  grep -qE -- "$1" <<<"$2" || fail "$(printf 'expected /%s/ in:\n%s' "$1" "$2")"
}
# expect_exit STATUS ARGS...: fipsctl ARGS on the unit exits STATUS; what it printed is in
# $work/out, $work/err and $said for the checks below.
expect_exit() {
  local want=$1 status
  shift
  status=$(status_of run "$@")
  said=$(cat "$work/out" "$work/err")
  [ "$status" = "$want" ] || fail "fipsctl $*: exit $status, expected $want: $said"
}
expect_err() {  # expect_err LINE: the last command said exactly LINE on standard error
  [ "$(cat "$work/err")" = "$1" ] ||
    fail "$(printf '%s:\n  got      %s\n  expected %s' "${2:-standard error}" "$(cat "$work/err")" "$1")"
}
# expect_reply STATUS PATTERN ARGS...: fipsctl ARGS exits STATUS, and a line of what it printed
# matches PATTERN (no check of the text when PATTERN is empty).
expect_reply() {
  local want=$1 pattern=$2
  shift 2
  expect_exit "$want" "$@"
  [ -z "$pattern" ] || expect "$pattern" "$said"
}
expect_line() {  # expect_line STATUS LINE ARGS...: fipsctl ARGS exits STATUS saying exactly LINE on standard error
  local want=$1 line=$2
  shift 2
  expect_exit "$want" "$@"
  expect_err "$line" "$*"
}
expect_said() {  # expect_said TEXT: the last command printed exactly TEXT and a line feed, output then errors
  cmp -s <(cat "$work/out" "$work/err") <(printf '%s\n' "$1") || fail "expected \"$1\", got \"$said\""
}
expect_said_has() {  # expect_said_has TEXT: the last command printed TEXT somewhere
  [[ $said == *"$1"* ]] || fail "expected \"$1\" in: $said"
}
json() {  # json JQ-TEST: the last output is one JSON document that passes the test
  [ "$(jq -s length "$work/out")" = 1 ] || fail "not one JSON document: $(cat "$work/out")"
  jq -e "$1" "$work/out" >/dev/null || fail "$(printf 'expected %s of:\n%s' "$1" "$(cat "$work/out")")"
}
# json_style: the last output is one JSON document in fipsctl's one style: every key
# snake_case (but the unit's own names: key files, interfaces, an event's origin),
# pass and fail only as booleans, every enum value snake_case.
json_style() {
  json 'def snake: type == "string" and test("^[a-z][a-z0-9]*(_[a-z0-9]+)*$");
    [paths | select((.[-1] | type) == "string" and (.[-2] | IN("key_files", "interfaces", "origin") | not))
      | .[-1] | select(snake | not)] == []
    and [.. | strings | select(ascii_downcase | IN("pass", "fail", "passed", "failed"))] == []
    and [paths(type != "boolean" and type != "null")
      | select((.[-1] | type) == "string" and (.[-1] | test("(^|_)pass$|matches$|verified$")))] == []
    and ([(.. | objects | (.entropy_token, .seal_state, .images_state, .state, .reason_name, .library_cutoff_fit)
      | select(. != null)), (.key_files // {} | .[]), (.interfaces // {} | .[])] | all(snake))'
}

# --- units ---------------------------------------------------------------------------
units=0
new_unit() {  # a fresh unit of its own in $unit
  units=$((units + 1))
  unit=$work/unit$units
  run init >/dev/null || fail "init $unit"
}
save_unit() { rm -rf "$work/saved.$1" && cp -a "$unit" "$work/saved.$1"; }  # save_unit NAME
restore_unit() { rm -rf "$unit" && cp -a "$work/saved.$1" "$unit"; }        # restore_unit NAME
hex_of() { od -An -tx1 -v "$1" | tr -d ' \n'; }                             # hex_of FILE

with_token() {  # with_token [runner options] -- ARGS...: fipsctl ARGS on the unit with an emulated token
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  "${runner:?with_token needs emulated-token-run in runner}" "${options[@]}" -- "$fipsctl" --root "$unit" "$@"
}

# --- failures injected with strace -----------------------------------------------------
# traced STRACE-OPTIONS... -- ARGS...: fipsctl ARGS on the unit under strace (after the words
# of bound), with no input. The sanitizers' leak check cannot run under ptrace; their other
# checks stay on.
traced() {
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "${bound[@]}" strace -f -qq -o /dev/null "${opts[@]}" "$fipsctl" --root "$unit" "$@" </dev/null
}
# injected CALL HOW N ARGS...: the exit status of fipsctl ARGS on the unit with the N-th CALL given HOW
# (error=EIO, signal=SIGKILL, ...); a signal's as 128 + its number. Output as status_of's.
injected() {
  local call=$1 how=$2 n=$3
  shift 3
  status_of traced -e "trace=$call" -e "inject=$call:$how:when=$n" -- "$@"
}
# The numbers, among the CALLs that fipsctl ARGS on the unit makes in a run without faults, of those on
# the unit's files (a path or a descriptor below $unit): the calls to fail or kill the tool
# at. The loader's and the sanitizer runtime's (whose memory probe writes to a pipe of its
# own, and hangs when that write fails) are not among them. A strace that could not run the
# tool (no ptrace rights here) fails this, as a list of no points would try nothing: take
# the points into a variable first (points=$(calls_on_unit ...)), so that the failure ends
# the script.
calls_on_unit() {  # calls_on_unit CALL ARGS...
  local call=$1
  shift
  rm -f "$work/profile"
  # The tool's own exec is traced too, only to show that strace ran it; it is never counted.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -qq -y -s 4096 -o "$work/profile" -e "trace=$call,execve" "$fipsctl" --root "$unit" "$@" >/dev/null 2>&1 </dev/null || true
  grep -q '^[0-9]* *execve(' "$work/profile" 2>/dev/null || die "strace could not run fipsctl $* to find its $call calls"
  awk -v unit="$unit" -v call="$call(" '
    { line = $0; sub(/^[0-9]+ +/, "", line) }
    index(line, call) == 1 { n++; if (index(line, unit)) print n }' "$work/profile"
}

# --- quick runs ------------------------------------------------------------------------
# FIPS_TEST_QUICK=1 (the sanitizer build's registrations set it) has a long script try a
# representative subset of its points: every kind once, the rest sampled.
quick() { [ "${FIPS_TEST_QUICK:-0}" = 1 ]; }
# sample N: of the lines on standard input, every one, or under quick() the first and then
# every N-th, the choice fixed so that each run tries the same points.
sample() {
  if quick; then awk -v n="$1" '(NR - 1) % n == 0'; else cat; fi
}
