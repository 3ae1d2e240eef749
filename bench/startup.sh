# SPDX-License-Identifier: Apache-2.0
# Sourced by bench/run.sh: fipsctl's start-up, one command's options built (md5 on
# a one-byte file, whose own work is next to nothing) and every command's (--version
# and help md5, which need them all), against /bin/true started the same way.
# shellcheck shell=bash disable=SC2154,SC2034 # run.sh sets bin, fipsctl and unit, and reads lib, tool and versus
case_startup() {
  local file=/data/etc/startup command
  printf 'x' >"$unit$file"
  for command in "md5 $file" "--version" "help md5"; do
    # shellcheck disable=SC2206 # the words of the command
    lib=("$bin/bench_startup" 100 "$fipsctl" --root "$unit" $command)
    tool=("$bin/bench_startup" 100 /bin/true)
    versus="/bin/true, started the same way"
    compare "fipsctl start-up: $command" "one start" elapsed
  done
  rm -f "$unit$file"
}
