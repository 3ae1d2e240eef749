#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Long work shows progress on a terminal and nothing off one: the wait for a
# required entropy token counts its seconds on a terminal (run under script(1));
# with standard error in a file the same wait, the seal and the power-up
# sequence write no progress line.
#   progress_test.sh FIPSCTL
set -euo pipefail
fipsctl=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
no_progress() { ! grep -q $'\r\\|\e\\|\\.\\.\\. [0-9]*s' "$1" || die "$2 wrote progress off a terminal: $(cat -A "$1")"; }

run init >/dev/null
run enable >/dev/null
run restart >/dev/null
run token-mode 4 >/dev/null
# No token answers: seeding waits until it is stopped.
printf -v command '%q ' timeout 4 "$fipsctl" --root "$unit" seed
script -qefc "$command" /dev/null >"$work/terminal" </dev/null || true
grep -q $'\e\\[Kwaiting for the entropy token\\.\\.\\. 2s' "$work/terminal" ||
  die "no progress of the token wait on a terminal: $(cat -A "$work/terminal")"
set +e; timeout 3 "$fipsctl" --root "$unit" seed >"$work/out" 2>"$work/err"; set -e
grep -q 'waiting until one delivers' "$work/err" || die "the wait is not announced: $(cat "$work/err")"
no_progress "$work/err" "the token wait"

run token-mode 2 >/dev/null
run seal-config >/dev/null 2>"$work/err"
no_progress "$work/err" "seal-config"
run selftest >"$work/out" 2>"$work/err" || die "selftest: $(cat "$work/err")"
no_progress "$work/err" "selftest"
no_progress "$work/out" "selftest"
echo "progress passed"
