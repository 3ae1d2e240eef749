#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when a built binary lacks a mark of the hardening the build promises:
# full RELRO (GNU_RELRO and BIND_NOW), a PIE executable, the stack protector's
# import and, where asked, an import of a fortified libc call. The flags that
# leave no reliable mark (stack-clash probes, control-flow protection) are read
# from the build's recorded compile commands instead.
#
#   check_elf.sh COMPILE_COMMANDS_JSON SOURCE_DIR KIND:FILE...
#   KIND: exe (PIE, fortified), lib (fortified), lib-small (no fortified call needed)
set -euo pipefail
commands=$1 source_dir=$2
shift 2
failures=0
flunk() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for item in "$@"; do
  kind=${item%%:*} file=${item#*:}
  name=$(basename "$file")
  headers=$(readelf -W --program-headers "$file")
  dynamic=$(readelf -W --dynamic "$file")
  imports=$(readelf -W --dyn-syms "$file" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
  grep -q 'GNU_RELRO' <<<"$headers" || flunk "$name: no GNU_RELRO segment"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || flunk "$name: not linked with -z now"
  grep -qx '__stack_chk_fail' <<<"$imports" || flunk "$name: does not import __stack_chk_fail"
  if [[ $kind != lib-small ]]; then
    grep -Eq '^__[a-z_0-9]+_chk$' <<<"$(grep -vx '__stack_chk_fail' <<<"$imports")" ||
      flunk "$name: imports no fortified (_chk) call"
  fi
  if [[ $kind == exe ]]; then
    readelf -W --file-header "$file" | grep -q 'DYN (Position-Independent Executable' ||
      grep -Eq '\(FLAGS_1\).*PIE' <<<"$dynamic" || flunk "$name: not a position-independent executable"
  fi
done

# Every compile of the project's own sources carries the two flags without a mark.
for flag in -fstack-clash-protection -fcf-protection; do
  missing=$(python3 - "$commands" "$source_dir" "$flag" <<'PY'
import json, sys
commands, source_dir, flag = sys.argv[1], sys.argv[2], sys.argv[3]
for entry in json.load(open(commands)):
    if not entry["file"].startswith(source_dir):
        continue
    words = entry.get("command", " ".join(entry.get("arguments", []))).split()
    if flag not in words:
        print(entry["file"])
PY
)
  [[ -z $missing ]] || flunk "compiled without $flag: $(head -3 <<<"$missing" | tr '\n' ' ')"
done

if ((failures > 0)); then
  echo "$failures hardening mark(s) missing" >&2
  exit 1
fi
echo "hardening marks present in $# binaries"
