#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary prefix the way a user would, checks what
# lands where, builds the examples against the installed tree only (one with
# pkg-config, one with find_package) and runs them on fresh simulated units.
set -euo pipefail
build=$1 source=$2 work=$3 libdir=$4 sbindir=$5 mandir=$6 cc=$7
# A sanitized build's libraries need the sanitizer runtimes in the program that
# loads them: the consumers are then built with these flags (empty otherwise).
sanitize=${8:-}
# Whatever the caller's environment holds, the installed files must find each other.
unset LD_LIBRARY_PATH

rm -rf "$work"
mkdir -p "$work"
fail() { echo "install test: $*" >&2; exit 1; }
log=$work/log
quiet() { "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }; }

prefix=$work/prefix
quiet cmake --install "$build" --prefix "$prefix"
lib=$prefix/$libdir

# The library with its SONAME chain, the headers, the package files, the tools.
[ "$(readlink "$lib/libfips.so")" = libfips.so.0 ] || fail "libfips.so does not link to libfips.so.0"
[ "$(readlink "$lib/libfips.so.0")" = libfips.so.0.1.0 ] || fail "libfips.so.0 does not link to libfips.so.0.1.0"
readelf -d "$lib/libfips.so.0.1.0" | grep -q 'SONAME.*\[libfips\.so\.0\]' || fail "libfips.so.0.1.0 has no SONAME libfips.so.0"
for file in include/fips/fips.h include/fips/entropy.h include/fips/fips_sim.h "$libdir/pkgconfig/libfips.pc" \
  "$libdir/pkgconfig/libfips-sim.pc" "$libdir/cmake/libfips/libfips-config.cmake" "$libdir/libfips-sim.so.0" \
  "$sbindir/fipsctl" "$mandir/man8/fipsctl.8" "$mandir/man3/libfips.3" bin/sp800-90b "$mandir/man1/sp800-90b.1"; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# The package files carry the licence.
for pc in libfips libfips-sim; do
  grep -qx 'License: Apache-2.0' "$lib/pkgconfig/$pc.pc" || fail "$pc.pc names no licence"
done
grep -q 'set(libfips_LICENSE "Apache-2.0")' "$lib/cmake/libfips/libfips-config.cmake" || fail "the CMake package names no licence"
# Every exported name opens libfips(3), and fipsctl(8) names the completion where it was put.
while IFS= read -r name; do
  [ -e "$prefix/$mandir/man3/$name.3" ] || fail "no manual page for $name"
done < <(grep -o '^[a-z_0-9]*@' "$source/abi/libfips.symbols" | tr -d @)
MANPATH=$prefix/$mandir man -P cat 3 fips_enable 2>/dev/null | grep -q 'LIBRARY' || fail "man fips_enable does not open libfips(3)"
grep -qF "${prefix//-/\\-}/share/bash\\-completion/completions/fipsctl" "$prefix/$mandir/man8/fipsctl.8" ||
  fail "fipsctl(8) does not name the installed completion"
# libfips-host is installed only when the build asks for it.
if compgen -G "$lib/libfips-host*" >/dev/null; then fail "libfips-host was installed without FIPS_INSTALL_HOST"; fi

# Components install apart; DESTDIR puts everything below it.
quiet cmake --install "$build" --prefix "$work/lib-only" --component lib
[ -e "$work/lib-only/$libdir/libfips.so.0" ] || fail "--component lib installs no libfips.so.0"
for file in "$libdir/libfips-sim.so.0" "$sbindir/fipsctl" include/fips/fips_sim.h; do
  [ ! -e "$work/lib-only/$file" ] || fail "--component lib installs $file"
done
DESTDIR=$work/stage quiet cmake --install "$build" --prefix /opt/libfips --component tools
[ -x "$work/stage/opt/libfips/$sbindir/fipsctl" ] || fail "DESTDIR is not honoured"
[ ! -e /opt/libfips ] || fail "an install with DESTDIR wrote to /opt/libfips"

# The installed fipsctl finds its libraries from its own place, without help.
quiet "$prefix/$sbindir/fipsctl" --root "$work/unit" init
! readelf -d "$prefix/$sbindir/fipsctl" | grep -qF "$build" || fail "fipsctl still points into the build tree"
# fipsctl carries the simulator in itself: it needs libfips.so.0 and never libfips-sim.so.
readelf -d "$prefix/$sbindir/fipsctl" | grep -q 'NEEDED.*\[libfips\.so\.0\]' || fail "fipsctl does not need libfips.so.0"
! readelf -d "$prefix/$sbindir/fipsctl" | grep -q 'NEEDED.*libfips-sim' || fail "fipsctl needs libfips-sim.so"
# The installed libfips-sim.so exports what abi/ lists, in its version node, and nothing else.
cmake -DMODE=check -DLIBRARY="$lib/libfips-sim.so.0" \
  -DHEADERS="$prefix/include/fips/platform.h,$prefix/include/fips/fips_sim.h" \
  -DSYMBOLS="$source/abi/libfips-sim.symbols" -DNODE=LIBFIPS_SIM_0 -P "$source/cmake/abi.cmake" >"$log" 2>&1 ||
  { cat "$log" >&2; fail "the installed libfips-sim.so differs from abi/libfips-sim.symbols"; }

# Runs the two examples built into DIR: enable_and_seal on a unit made by the
# installed fipsctl, encode_secret on a unit it makes itself.
run_examples() {
  local dir=$1 unit=$work/unit-${1##*/}
  quiet "$prefix/$sbindir/fipsctl" --root "$unit" init
  "$dir/enable_and_seal" "$unit" >"$dir/seal.out" 2>&1 || { cat "$dir/seal.out" >&2; fail "$dir/enable_and_seal failed"; }
  grep -q '^configuration check: matches its seal$' "$dir/seal.out" || { cat "$dir/seal.out" >&2; fail "no matching seal"; }
  "$prefix/$sbindir/fipsctl" --root "$unit" status >"$dir/status.out"
  grep -q '^FIPS-CC mode: *on$' "$dir/status.out" || { cat "$dir/status.out" >&2; fail "fipsctl does not show the mode on"; }
  "$dir/encode_secret" "$unit-fresh" >"$dir/encode.out" 2>&1 || { cat "$dir/encode.out" >&2; fail "$dir/encode_secret failed"; }
  grep -q '^decoded secret matches$' "$dir/encode.out" || { cat "$dir/encode.out" >&2; fail "the secret did not round-trip"; }
  "$dir/minimal_binding" "$unit-binding" >"$dir/binding.out" 2>&1 || { cat "$dir/binding.out" >&2; fail "$dir/minimal_binding failed"; }
  grep -q '^configuration sealed and checked$' "$dir/binding.out" || { cat "$dir/binding.out" >&2; fail "the binding's seal failed"; }
}

read -r -a extra <<<"$sanitize"
# The sanitizers' C++ part, which the library's C++ code calls, needs the C++ library.
runtime=()
[ -z "$sanitize" ] || runtime=(-lstdc++)

# pkg-config only: the flags come from the installed .pc files. The examples run
# as a user's program in a prefix off the loader's path does: with LD_LIBRARY_PATH.
flags=$(pkg-config --with-path "$lib/pkgconfig" --cflags --libs libfips libfips-sim)
mkdir -p "$work/pkg-config"
for example in enable_and_seal encode_secret; do
  # shellcheck disable=SC2086 # the flags are words
  quiet "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "${extra[@]}" "$source/examples/$example.c" $flags \
    "${runtime[@]}" -o "$work/pkg-config/$example"
done
# The binding example links libfips alone: the installed fips/platform.h is all it is written from.
lib_flags=$(pkg-config --with-path "$lib/pkgconfig" --cflags --libs libfips)
# shellcheck disable=SC2086 # the flags are words
quiet "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "${extra[@]}" "$source/examples/minimal_binding.c" $lib_flags \
  "${runtime[@]}" -o "$work/pkg-config/minimal_binding"
LD_LIBRARY_PATH=$lib run_examples "$work/pkg-config"

# A program that calls no sim_* function, linked with --as-needed in either order of the
# two packages, runs unchanged on the unit LIBFIPS_SIM_UNIT names, and fails without one.
quiet "$prefix/$sbindir/fipsctl" --root "$work/daemon-unit" init
for order in "libfips-sim libfips" "libfips libfips-sim"; do
  # shellcheck disable=SC2086,SC2046 # the package names and the flags are words
  quiet "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "${extra[@]}" "$source/tests/install/unchanged_daemon.c" \
    -Wl,--as-needed $(pkg-config --with-path "$lib/pkgconfig" --cflags --libs $order) "${runtime[@]}" \
    -o "$work/pkg-config/daemon"
  LD_LIBRARY_PATH=$lib LIBFIPS_SIM_UNIT=$work/daemon-unit "$work/pkg-config/daemon" >"$work/daemon.out" 2>&1 ||
    { cat "$work/daemon.out" >&2; fail "a program linked with $order --as-needed does not run on LIBFIPS_SIM_UNIT"; }
  if LD_LIBRARY_PATH=$lib "$work/pkg-config/daemon" >"$work/daemon.out" 2>&1; then
    fail "a program with no unit chosen encoded with a key phrase"
  fi
done

# find_package only: the examples' own CMake project against the installed package,
# whose imported targets carry the library's path.
quiet cmake -S "$source/examples" -B "$work/find-package" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror -pedantic $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize ${runtime[*]}"
quiet cmake --build "$work/find-package"
run_examples "$work/find-package"
echo "installed tree, pkg-config and find_package consumers all work"
