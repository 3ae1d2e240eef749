#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian 12 packages the build and the tests need (as root), or
# names the missing ones (otherwise).
set -euo pipefail

packages=(
  # build; libclang-rt-14-dev holds the sanitizer and libFuzzer runtimes, llvm the
  # symbolizer that names the frames of a sanitizer's report
  cmake ninja-build g++ clang clang-tidy clang-format pkg-config libclang-rt-14-dev llvm
  libssl-dev libusb-dev libmd-dev libgtest-dev libgmock-dev libcli11-dev
  # the SP 800-90B conditioning calculation (MPFR, over GMP)
  libmpfr-dev libgmp-dev
  # the emulated USB entropy token of the end-to-end reader tests
  umockdev libumockdev-dev
  # tools the build, the tests, the lint, the demo and the benchmarks run: openssl (firmware
  # key, reference answers), nm, md5sum, localedef's locale sources, git ls-files, awk,
  # /usr/bin/time, jq (the JSON output); strace injects the failures of the fault-injection sweep;
  # ripgrep is an anchor of the look-ahead's benchmark rows
  openssl binutils coreutils locales git mawk time strace jq ripgrep
  shellcheck  # the lint of the shell scripts
  # the API reference and its completeness test (doxygen), the man pages' check (man-db)
  doxygen man-db
  # the vm tests' guest: QEMU, Debian's kernel with its modules, a static busybox, and
  # e2fsprogs for the guest's ext4 disk (made and read as a file, never mounted here)
  qemu-system-x86 linux-image-amd64 busybox-static e2fsprogs
  # the Debian packages, their lint and their autopkgtest's script (scripts/package.sh);
  # mmdebstrap makes the throwaway root of the real autopkgtest (FIPS_PACKAGE_AUTOPKGTEST=1)
  build-essential debhelper dpkg-dev lintian mmdebstrap
  # the plots of assess-entropy's report and of the benchmarks' report
  gnuplot-nox
)

# A package whose triggers have not run yet (man-db after another install) is
# installed and configured all the same.
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
    grep -Eqx 'install ok (installed|triggers-pending|triggers-awaited)' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The locks apt and dpkg take; another install holding one is waited for, with a
# message, for up to FIPS_DEPS_LOCK_SECONDS (900), instead of failing at once.
locks=" /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock "
lock_limit=${FIPS_DEPS_LOCK_SECONDS:-900}
lock_holder() {
  # Read whole before it is searched: a search that stops at the first match would end
  # lslocks with SIGPIPE, and pipefail would then take a held lock for none.
  local listing pid path
  listing=$(lslocks --noheadings --raw --output PID,PATH 2>/dev/null) || true
  while read -r pid path; do
    case $locks in *" $path "*) echo "$pid" && return 0 ;; esac
  done <<<"$listing"
}
wait_for_lock() {
  local waited=0 holder
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    if [ $waited -eq 0 ]; then
      echo "deps: waiting for the package manager, whose lock process $holder" \
        "($(ps -o comm= -p "$holder" 2>/dev/null || echo gone)) holds..." >&2
    fi
    if [ $waited -ge "$lock_limit" ]; then
      echo "deps: the package manager's lock is still held after ${lock_limit}s" >&2
      exit 1
    fi
    sleep 2
    waited=$((waited + 2))
  done
}
# Runs apt-get ARGS; a failure while another process holds a lock is waited out and tried again.
apt_get() {
  local attempt
  for attempt in 1 2 3; do
    wait_for_lock
    apt-get -o DPkg::Lock::Timeout="$lock_limit" "$@" </dev/null && return 0
    [ -n "$(lock_holder)" ] || return 1
    echo "deps: apt-get $1 met a held lock (attempt $attempt)" >&2
  done
  return 1
}

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "missing packages; as root run: apt-get install ${missing[*]}" >&2
  exit 1
fi
