#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/deps.sh against stand-ins for dpkg-query, id, lslocks, apt-get and sleep
# (never the machine's package manager): a package whose triggers are pending counts
# as installed, and an install waits, saying so, while another process holds the
# package manager's lock.
#   deps_test.sh SOURCE_DIR WORK_DIR
# The stand-ins' bodies are single-quoted: they expand when they run.
# shellcheck disable=SC2016
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
fail() { echo "deps test: $*" >&2; exit 1; }

# stub NAME BODY: a stand-in command for the runs below; its $ words expand when it runs.
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1" && chmod +x "$work/bin/$1"; }
# dpkg-query reports the status each package has in $work/status (NAME STATUS...), installed otherwise.
stub dpkg-query 'p=${!#}; s=$(sed -n "s/^$p //p" "'"$work"'/status"); printf %s "${s:-install ok installed}"'
stub id 'cat "'"$work"'/uid"'
# lslocks shows the dpkg lock held for as many calls as $work/held says.
stub lslocks 'n=$(cat "'"$work"'/held"); if [ "$n" -gt 0 ]; then echo $((n - 1)) >"'"$work"'/held"
  echo "4242 /var/lib/dpkg/lock-frontend"; fi; echo "77 /run/other.lock"'
stub apt-get 'echo "$*" >>"'"$work"'/apt.log"'
stub sleep ':'
stub ps 'echo dpkg'
deps() { PATH="$work/bin:$PATH" bash "$source_dir/scripts/deps.sh" >"$work/out" 2>"$work/err"; }
[ "$(PATH="$work/bin:$PATH" command -v apt-get)" = "$work/bin/apt-get" ] || fail "apt-get is not the stand-in"

# cases: status of man-db | uid | locked calls | exit | what apt-get is asked (empty: never run)
while IFS='|' read -r status uid held want asked; do
  echo "man-db $status" >"$work/status"
  echo "$uid" >"$work/uid"
  echo "$held" >"$work/held"
  rm -f "$work/apt.log"
  result=0
  deps || result=$?
  [ "$result" = "$want" ] || fail "man-db '$status', uid $uid: exit $result, expected $want: $(cat "$work/err")"
  got=$(grep -o 'install .*' "$work/apt.log" 2>/dev/null || true)
  [ "$got" = "$asked" ] || fail "man-db '$status': apt-get asked '$got', expected '$asked'"
  if [ "$held" -gt 0 ]; then
    grep -q '^deps: waiting for the package manager, whose lock process 4242 (dpkg) holds' "$work/err" ||
      fail "no word of the wait for the lock: $(cat "$work/err")"
  fi
done <<'CASES'
install ok triggers-pending|1000|0|0|
install ok triggers-awaited|1000|0|0|
install ok installed|0|0|0|
deinstall ok config-files|1000|0|1|
install ok half-configured|0|0|0|install -y -qq --no-install-recommends man-db
unknown ok not-installed|0|3|0|install -y -qq --no-install-recommends man-db
CASES
echo "deps.sh: pending triggers count as installed, a held lock is waited for"
