#!/usr/bin/env bash
# Installs the build into a temporary prefix the way a user would, checks what
# lands where, builds the examples against the installed tree only (one with
# pkg-config, one with find_package) and runs them on fresh simulated units.
set -euo pipefail
build=$1 source=$2 work=$3 libdir=$4 sbindir=$5 mandir=$6 cc=$7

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
  "$sbindir/fipsctl" "$mandir/man8/fipsctl.8" "$mandir/man3/libfips.3"; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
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

# The installed fipsctl runs from its own tree and makes a unit.
export LD_LIBRARY_PATH=$lib
quiet "$prefix/$sbindir/fipsctl" --root "$work/unit" init

# pkg-config only: the flags come from the installed .pc files.
flags=$(pkg-config --with-path "$lib/pkgconfig" --cflags --libs libfips libfips-sim)
quiet "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$source/examples/enable_and_seal.c" $flags -o "$work/enable_and_seal"
"$work/enable_and_seal" "$work/unit" >"$work/seal.out" 2>&1 || { cat "$work/seal.out" >&2; fail "enable_and_seal failed"; }
grep -q '^configuration check: matches its seal$' "$work/seal.out" || { cat "$work/seal.out" >&2; fail "no matching seal"; }
"$prefix/$sbindir/fipsctl" --root "$work/unit" status >"$work/status.out"
grep -q '^FIPS-CC mode: *on$' "$work/status.out" || { cat "$work/status.out" >&2; fail "fipsctl does not show the mode on"; }

# find_package only: the examples' own CMake project against the installed package.
quiet cmake -S "$source/examples" -B "$work/examples" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror -pedantic"
quiet cmake --build "$work/examples"
"$work/examples/encode_secret" "$work/fresh-unit" >"$work/encode.out" 2>&1 || {
  cat "$work/encode.out" >&2
  fail "encode_secret failed"
}
grep -q '^decoded secret matches$' "$work/encode.out" || { cat "$work/encode.out" >&2; fail "the secret did not round-trip"; }
echo "installed tree, pkg-config and find_package consumers all work"
