#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fipsctl(8) against fipsctl itself: every command that `fipsctl --help` lists has
# an entry of its own under COMMANDS, every option of a command (from `fipsctl
# COMMAND --help`) is named in that entry, every option of the tool is on the
# page, and no entry names a command that the tool no longer has.
set -euo pipefail
fipsctl=$1 page=$2

problems=()

# The tool's commands: the lines under "Subcommands:" of its help.
mapfile -t commands < <("$fipsctl" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
[ "${#commands[@]}" -gt 0 ] || { echo "fipsctl --help lists no commands" >&2; exit 1; }

# A command's long options, and the tool's own, from their help; --help is everyone's.
options_of() {
  "$@" --help | sed -n 's/^  \(-[A-Za-z],\)\{0,1\}\(--[a-z0-9-]*\).*/\2/p' | grep -vx -- --help || true
}

# The page's command entries, one line each: the words of the tag, a tab, the
# words of the whole entry. An entry is a top-level .TP under COMMANDS (nested
# lists between .RS and .RE belong to it); roff's escapes and fonts are dropped.
mapfile -t entries < <(awk '
  function plain(s) {
    gsub(/\\-/, "-", s); gsub(/\\f[BIRP]/, "", s); gsub(/\\&/, "", s); gsub(/\\e/, "", s)
    sub(/^\.[A-Z]+[ \t]*/, "", s)
    gsub(/[^A-Za-z0-9-]+/, " ", s)
    return s
  }
  function flush() { if (tag != "") print tag "\t" body; tag = ""; body = "" }
  /^\.SH / { flush(); in_commands = ($2 == "COMMANDS"); next }
  !in_commands { next }
  /^\.SS / { flush(); next }
  /^\.RS/ { depth++; next }
  /^\.RE/ { depth--; next }
  /^\.TP/ && depth == 0 { flush(); want_tag = 1; next }
  want_tag { tag = " " plain($0) " "; body = tag; want_tag = 0; next }
  tag != "" { body = body " " plain($0) " " }
  END { flush() }
' "$page")

known=" ${commands[*]} "
for command in "${commands[@]}"; do
  entry=""
  for line in "${entries[@]}"; do
    if [[ "${line%%$'\t'*}" == *" $command "* ]]; then
      entry=${line#*$'\t'}
      break
    fi
  done
  if [ -z "$entry" ]; then
    problems+=("no entry for the command $command")
    continue
  fi
  while read -r option; do
    [ -n "$option" ] || continue
    [[ "$entry" == *" $option "* ]] || problems+=("the entry of $command does not name its option $option")
  done < <(options_of "$fipsctl" "$command")
done

# Each entry's first word is the command it documents; "seed, reseed" documents two.
for line in "${entries[@]}"; do
  read -r first _ <<<"${line%%$'\t'*}"
  [[ "$known" == *" $first "* ]] || problems+=("an entry documents $first, which fipsctl does not have")
done

rendered=$(awk '{ gsub(/\\-/, "-"); print }' "$page")
while read -r option; do
  [ -n "$option" ] || continue
  [[ "$rendered" == *"$option"* ]] || problems+=("the page does not name the tool's option $option")
done < <(options_of "$fipsctl")

if [ "${#problems[@]}" -gt 0 ]; then
  for problem in "${problems[@]}"; do echo "$page: $problem" >&2; done
  echo "Each command of fipsctl needs its .TP entry under COMMANDS in man/fipsctl.8, naming every" \
    "option of the command; the entry of a command that is gone goes too." >&2
  exit 1
fi
echo "fipsctl(8) documents all ${#commands[@]} commands of fipsctl and their options"
