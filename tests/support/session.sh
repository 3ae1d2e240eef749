# SPDX-License-Identifier: Apache-2.0
# Sourced by the end-to-end fipsctl scripts after they set $fipsctl: a scratch
# directory removed on exit, the unit inside it, and the checks they share.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unit=$work/unit
run() { "$fipsctl" --root "$unit" "$@"; }
die() { printf '%s\n' "$*" >&2; exit 1; }
expect() {  # expect <pattern> <text>: the text holds a line matching the pattern
  grep -qE -- "$1" <<<"$2" || die "$(printf 'expected /%s/ in:\n%s' "$1" "$2")"
}
# The exit status of a command, its output in $work/out and $work/err.
status_of() { set +e; "$@" >"$work/out" 2>"$work/err"; echo $?; set -e; }
json() {  # json <jq test>: the last output is one JSON document that passes the test
  [ "$(jq -s length "$work/out")" = 1 ] || die "not one JSON document: $(cat "$work/out")"
  jq -e "$1" "$work/out" >/dev/null || die "$(printf 'expected %s of:\n%s' "$1" "$(cat "$work/out")")"
}
# The numbers, among the CALLs that fipsctl ARGS makes in a run without faults, of those on
# the unit's files (a path or a descriptor below $unit): the calls to fail or kill the tool
# at. The loader's and the sanitizer runtime's (whose memory probe writes to a pipe of its
# own, and hangs when that write fails) are not among them.
calls_on_unit() {  # calls_on_unit CALL ARGS...
  local call=$1
  shift
  strace -f -qq -y -s 4096 -o "$work/profile" -e "trace=$call" "$fipsctl" "$@" >/dev/null 2>&1 </dev/null || true
  awk -v unit="$unit" -v call="$call(" '
    { line = $0; sub(/^[0-9]+ +/, "", line) }
    index(line, call) == 1 { n++; if (index(line, unit)) print n }' "$work/profile"
}
