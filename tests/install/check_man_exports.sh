#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# libfips(3) against the ABI list: every exported name is on the page, so a new
# export without its place in a family fails here.
set -euo pipefail
symbols=$1 page=$2

# The page's text without roff's font changes, which would join a name to a letter.
text=$(sed 's/\\f[BIRP]//g' "$page")
missing=()
while read -r entry; do
  name=${entry%@*}
  grep -qw -- "$name" <<<"$text" || missing+=("$name")
done < <(grep -v '^#' "$symbols")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "$page does not name these exports: ${missing[*]}" >&2
  echo "Give each its family's entry in man/libfips.3." >&2
  exit 1
fi
# Each export also says whether it may run beside other calls.
threads=$(awk '/^\.SH THREADS/ { on = 1; next } /^\.SH / { on = 0 } on' <<<"$text")
while read -r entry; do
  name=${entry%@*}
  grep -qw -- "$name" <<<"$threads" || missing+=("$name")
done < <(grep -v '^#' "$symbols")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "$page's THREADS section does not say whether these may run at once: ${missing[*]}" >&2
  exit 1
fi
echo "libfips(3) names all $(grep -vc '^#' "$symbols") exports"
