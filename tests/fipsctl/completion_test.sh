#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The bash completion: it offers every command the help lists (and no other),
# each command's options, the commands after help; and the tools component
# installs it where bash-completion looks.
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
commands=$("$fipsctl" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [a-z]/ {print $1}' | sort)
options_of() { "$fipsctl" "$@" --help | sed -n '/^Options:/,/^$/p' | grep -oE '(^|,| )--?[a-z][a-z0-9-]*' | tr -d ', ' | sort -u; }
[ "$(echo "$commands" | wc -l)" -gt 30 ] || die "the help lists too few commands: $commands"

[ "$(complete_words fipsctl '' | grep -v '^-')" = "$commands" ] || die "$(printf 'commands offered:\n%s\nin the help:\n%s' \
  "$(complete_words fipsctl '' | grep -v '^-')" "$commands")"
[ "$(complete_words fipsctl --root /u --json help '' | grep -v '^-')" = "$commands" ] || die "help's commands"
[ "$(complete_words fipsctl -)" = "$(options_of)" ] || die "global options: $(complete_words fipsctl -)"
for command in $commands; do
  offered=$(complete_words fipsctl --root /u "$command" -)
  for option in $(options_of "$command"); do
    grep -qx -- "$option" <<<"$offered" || die "$command: $option not offered ($offered)"
  done
done
# A value of an option is no command: after it, the command's own options follow.
[ "$(complete_words fipsctl --root status encode --i)" = $'--in\n--iv' ] || die "after --root's value"
[ -z "$(complete_words fipsctl encode --in '')" ] || die "--in's value is left to file completion"

# The script installed with the tool.
DESTDIR=$work cmake --install "$build" --component tools --prefix /usr >/dev/null
cmp -s "$script" "$work/usr/share/bash-completion/completions/fipsctl" || die "not installed with the tools"
cmp -s "$script" <("$fipsctl" completion bash) || die "the built script is not the tool's own"
echo "completion passed"
