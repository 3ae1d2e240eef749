#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when a built binary lacks a mark of the hardening the build promises:
# full RELRO (GNU_RELRO and BIND_NOW), a PIE executable, the stack protector's
# import, where asked an import of a fortified libc call, and a run path without
# an empty entry (which the loader reads as the current directory). Stack-clash
# probes leave no mark: that flag is read from the recorded compile commands.
# Control-flow protection marks every object (the IBT and SHSTK property); the
# linker keeps the mark in a binary only when every input has it, and Debian 12's
# C start files have none, so the binaries' lack of it is said, not failed.
#
#   check_elf.sh COMPILE_COMMANDS_JSON SOURCE_DIR KIND:FILE...
#   KIND: exe (PIE, fortified), lib (fortified), lib-small (no fortified call needed)
set -euo pipefail
commands=$1 source_dir=$2
shift 2
failures=0
unmarked=()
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
  runpath=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' <<<"$dynamic")
  if [[ -n $runpath && ( :$runpath: == *::* ) ]]; then
    flunk "$name: run path '$runpath' has an empty entry (the current directory)"
  fi
  if ! readelf -W --notes "$file" | grep -q 'x86 feature: IBT, SHSTK'; then
    unmarked+=("$name")
  fi
  if [[ $kind == exe ]]; then
    readelf -W --file-header "$file" | grep -q 'DYN (Position-Independent Executable' ||
      grep -Eq '\(FLAGS_1\).*PIE' <<<"$dynamic" || flunk "$name: not a position-independent executable"
  fi
done

# Every compile of the project's own sources carries the flag without a mark.
flag=-fstack-clash-protection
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

# Every object of the project's own sources carries the control-flow protection
# property: -fcf-protection took effect where the compiler can show it.
objects=$(python3 - "$commands" "$source_dir" <<'PY'
import json, os, shlex, sys
commands, source_dir = sys.argv[1], sys.argv[2]
for entry in json.load(open(commands)):
    if not entry["file"].startswith(source_dir):
        continue
    words = shlex.split(entry.get("command", "")) if "command" in entry else entry["arguments"]
    if "-o" in words:
        print(os.path.join(entry["directory"], words[words.index("-o") + 1]))
PY
)
# Targets outside the default build (the benchmarks) have no objects until built.
checked=0
while IFS= read -r object; do
  [[ -e $object ]] || continue
  checked=$((checked + 1))
  readelf -W --notes "$object" | grep -q 'x86 feature: IBT, SHSTK' || flunk "$object: no IBT/SHSTK property"
done <<<"$objects"
((checked > 0)) || flunk "no object of the project's sources found from $commands"
if ((${#unmarked[@]} > 0)); then
  echo "note: no IBT/SHSTK property in ${unmarked[*]}: the toolchain's C start files lack it, so the" \
    "linker drops it; every object of the project's sources has it"
fi

if ((failures > 0)); then
  echo "$failures hardening mark(s) missing" >&2
  exit 1
fi
echo "hardening marks present in $# binaries"
