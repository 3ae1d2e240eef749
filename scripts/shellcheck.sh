#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs shellcheck over every shell script git tracks: the *.sh files and the scripts
# without the suffix whose first line names sh or bash.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts=()
while IFS= read -r -d '' file; do
  case $file in
    *.sh) scripts+=("$file") ;;
    *) head -n1 "$file" 2>/dev/null | grep -qE '^#!.*[/ ](ba)?sh( |$)' && scripts+=("$file") ;;
  esac
done < <(git ls-files -z)
# -x follows the files a script sources; the harness names itself to the tests that source it.
shellcheck -x -P SCRIPTDIR "${scripts[@]}"
