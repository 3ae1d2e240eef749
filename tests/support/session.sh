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
