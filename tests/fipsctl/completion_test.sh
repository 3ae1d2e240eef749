#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The bash completion: it offers every command the help lists (and no other),
# each command's options and no option that would be a usage error there, the
# words an option or argument takes, the unit's files where one is named, the
# commands after help; and the tools component installs it where bash-completion looks.
#   completion_test.sh FIPSCTL COMPLETION-SCRIPT BUILD-DIR
set -euo pipefail
fipsctl=$1 script=$2 build=$3
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

# shellcheck disable=SC1090
source "$script"
complete_words() {  # the offers for the words given, the last one being completed
  COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
  _fipsctl
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
# The commands and the options as the tool's own help states them.
commands=$("$fipsctl" --help | awk '/^Subcommands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }' | sort)
options_of() { "$fipsctl" "$@" --help | sed -n '/^Options:/,/^$/p' | grep -oE '(^|,| )--?[a-z][a-z0-9-]*' | tr -d ', ' | sort -u; }
[ "$(echo "$commands" | wc -l)" -gt 30 ] || die "the help lists too few commands: $commands"

[ "$(complete_words fipsctl '' | grep -v '^-')" = "$commands" ] || die "$(printf 'commands offered:\n%s\nin the help:\n%s' \
  "$(complete_words fipsctl '' | grep -v '^-')" "$commands")"
[ "$(complete_words fipsctl --root /u --json help '' | grep -v '^-')" = "$commands" ] || die "help's commands"
[ "$(complete_words fipsctl -)" = "$(options_of)" ] || die "global options: $(complete_words fipsctl -)"
# After a command: its own options, --root, and --json only where it has a JSON form
# (--version is a usage error there).
json_commands=" status events md5 seal-config check-config selftest assess-entropy "
for command in $commands; do
  offered=$(complete_words fipsctl --root /u "$command" -)
  expected=$({ options_of "$command"; echo --root; [[ $json_commands != *" $command "* ]] || echo --json; } | sort -u)
  [ "$offered" = "$expected" ] || die "$(printf '%s: offered\n%s\nexpected\n%s' "$command" "$offered" "$expected")"
done
# A value of an option is no command: after it, the command's own options follow.
[ "$(complete_words fipsctl --root status encode --i)" = $'--in\n--iv' ] || die "after --root's value"

# The words an option or an argument takes, and nothing for a value that has none.
while IFS='|' read -r words expected; do
  # shellcheck disable=SC2086 # the words of the line
  offered=$(complete_words fipsctl $words '' | xargs)
  [ "$offered" = "$expected" ] || die "fipsctl $words: offered '$offered', expected '$expected'"
done <<'VALUES'
selftest --break|config dh firmware rng rsa
token-mode|1 2 4
fips-cc|off on
rng-fail --root /u|off on
error-mode|configure-file diagnose self-test
interfaces|down down-all restore up-all
completion|bash
error-mode self-test|
encode --len|
events --last|
console|
VALUES

# The files a command names are the unit's: under the --root given, or ./unit.
mkdir -p "$work/u/data/etc" "$work/u/data/config" "$work/unit/data"
touch "$work/u/data/etc/fips_sys" "$work/u/data/etc/prng_state" "$work/u/data/file"
while IFS='|' read -r words expected; do
  # shellcheck disable=SC2086
  offered=$(cd "$work" && complete_words fipsctl $words | xargs)
  [ "$offered" = "$expected" ] || die "fipsctl $words: offered '$offered', expected '$expected'"
done <<VALUES
--root u md5 /data/etc/f|/data/etc/fips_sys
--root u/ md5 data/e|data/etc/
--root $work/u encode --in /data/|/data/config/ /data/etc/ /data/file
--root u zero-dir /data/|/data/config/ /data/etc/
--root u selftest --key /data/etc/p|/data/etc/prng_state
--root u copy /data/file /data/etc/p|/data/etc/prng_state
--root u assess-entropy --report /data/|/data/config/ /data/etc/
md5 /d|/data/
--root u|u unit
VALUES

# The script installed with the tool.
DESTDIR=$work cmake --install "$build" --component tools --prefix /usr >/dev/null
cmp -s "$script" "$work/usr/share/bash-completion/completions/fipsctl" || die "not installed with the tools"
cmp -s "$script" <("$fipsctl" completion bash) || die "the built script is not the tool's own"
echo "completion passed"
