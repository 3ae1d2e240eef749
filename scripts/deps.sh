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
  # the Debian packages, their lint and their autopkgtest's script (scripts/package.sh)
  build-essential debhelper dpkg-dev lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
else
  echo "missing packages; as root run: apt-get install ${missing[*]}" >&2
  exit 1
fi
