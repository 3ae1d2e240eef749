#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fipsctl(8)'s EXAMPLES run in order on one unit, as an operator would type them: each
# line that expects no failure succeeds, and no example finds the unit left shut down
# by the one before. The token's data set needs a token, which no run here has.
#   man_examples_test.sh FIPSCTL PAGE
set -euo pipefail
fipsctl=$1 page=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
printf 'a secret' >"$work/secret"
mkdir "$work/bin"
ln -s "$(realpath "$fipsctl")" "$work/bin/fipsctl"

# The lines of the examples' displays, roff's escapes dropped, on this run's unit.
mapfile -t lines < <(awk '/^\.SH EXAMPLES/ { on = 1; next } /^\.SH / { on = 0 }
  on && /^\.nf/ { shown = 1; next } on && /^\.fi/ { shown = 0; next }
  on && shown && !/^\./ { gsub(/\\-/, "-"); print }' "$page" |
  sed -e "s|/tmp/unit|$unit|g" -e "s|/run/secret|$work/secret|g")
[ "${#lines[@]}" -gt 10 ] || die "no examples found in $page"

# In this shell, so that what a line sets ("text=$(...)") reaches the next.
PATH=$work/bin:$PATH
ran=0
for line in "${lines[@]}"; do
  case $line in *collect-entropy* | *token.bin*) continue ;; esac
  status=0
  eval "$line" >"$work/out" 2>"$work/err" </dev/null || status=$?
  ! grep -q "is shut down after the error mode" "$work/err" ||
    die "example line refused on a unit an earlier example left shut down: $line"
  # A line that shows its failure ("|| echo") may fail; no other may.
  case $line in *"|| echo"*) ;; *) [ "$status" = 0 ] || die "example line failed ($status): $line: $(cat "$work/err")" ;; esac
  ran=$((ran + 1))
done
echo "man examples passed ($ran lines)"
