#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages from a copy of the tracked files as Debian builds them
# (the GoogleTest suites run in the build), runs lintian on them, checks that no
# packaged file names the tree they were built in, and runs the autopkgtest's
# script against the packages unpacked into a temporary directory with that tree
# removed, never installed into /usr.
#   scripts/package.sh [OUT_DIR]   (default: build/packages)
#   FIPS_PACKAGE_REPRO=1        also builds from a second copy at another path and
#                               fails unless every .deb is byte for byte the same
#   FIPS_PACKAGE_AUTOPKGTEST=1  also installs the packages with dpkg into a throwaway
#                               Debian root (mmdebstrap, from this machine's apt
#                               sources or FIPS_PACKAGE_SOURCES; as root) and runs
#                               debian/tests there
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/packages}")
rm -rf "$out"
mkdir -p "$out"
version=$(dpkg-parsechangelog -S Version | sed "s/-[^-]*$//")
jobs=$(nproc)

# Copies the tracked files only into DIR, so that no build tree or local file reaches the packages.
copy_tree() {
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard | grep -zv '^build/' | xargs -0 cp --parents -t "$1"
}

# Builds the packages in the copy DIR; the log is DIR/../build.log.
build_packages() {
  local dir=$1 log
  log=$(dirname "$1")/build.log
  echo "== building the packages in $dir"
  (cd "$dir" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$log" 2>&1 || {
    tail -40 "$log" >&2
    echo "package: dpkg-buildpackage failed; see $log" >&2
    exit 1
  }
}

source="$out/src/libfips-$version"
copy_tree "$source"
build_packages "$source"
debs=("$out"/src/*.deb)
echo "built: ${debs[*]##*/}"

echo "== lintian"
lintian --fail-on error,warning --suppress-tags-from-file /dev/null "${debs[@]}" || {
  echo "package: lintian reports errors or warnings that debian/ does not explain" >&2
  exit 1
}

echo "== no packaged file names the build tree"
root="$out/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
if named=$(grep -rlF "$source" "$root"); then
  echo "package: these packaged files name $source:" >&2
  echo "$named" >&2
  exit 1
fi

echo "== autopkgtest's examples against the unpacked packages, the build tree removed"
rm -rf "$source/obj-"*
(cd "$source" && FIPS_PACKAGE_ROOT="$root" AUTOPKGTEST_TMP="$out/autopkgtest" debian/tests/examples)

if [ "${FIPS_PACKAGE_REPRO:-0}" = 1 ]; then
  echo "== reproducible: a second build from another path"
  again="$out/again/copy-at-another-path/libfips-$version"
  copy_tree "$again"
  build_packages "$again"
  differ=0
  for deb in "${debs[@]}"; do
    twin="$(dirname "$again")/${deb##*/}"
    if ! cmp -s "$deb" "$twin"; then
      echo "package: ${deb##*/} differs between $source and $again" >&2
      differ=1
    fi
  done
  [ "$(find "$(dirname "$again")" -maxdepth 1 -name '*.deb' | wc -l)" -eq ${#debs[@]} ] || {
    echo "package: the second build made other packages" >&2
    differ=1
  }
  [ $differ = 0 ] || exit 1
  echo "the ${#debs[@]} packages are byte for byte the same"
fi

if [ "${FIPS_PACKAGE_AUTOPKGTEST:-0}" = 1 ]; then
  echo "== autopkgtest in a throwaway Debian root"
  testbed="$out/testbed"
  # The test's own Depends (debian/tests/control) beside the packages themselves.
  depends=$(sed -n 's/^Depends: //p' debian/tests/control | tr -d ' ' | tr ',' '\n' | grep -v '^libfips\|^fipsctl$' |
    paste -sd, -)
  # The hooks' "$1" is the root mmdebstrap makes, expanded by the shell it runs them in.
  # shellcheck disable=SC2016
  mmdebstrap --mode=root --variant=apt --include="$depends" \
    --customize-hook="cp -r '$source/examples' '$source/debian' \"\$1/tmp/\"" \
    --customize-hook="mkdir -p \"\$1/tmp/debs\" && cp ${debs[*]} \"\$1/tmp/debs/\"" \
    --customize-hook='chroot "$1" sh -c "apt-get install -y -q --no-install-recommends /tmp/debs/*.deb"' \
    --customize-hook='chroot "$1" sh -c "cd /tmp && AUTOPKGTEST_TMP=/tmp/autopkgtest debian/tests/examples"' \
    bookworm "$testbed" "${FIPS_PACKAGE_SOURCES:-/etc/apt/sources.list.d/debian.sources}" \
    >"$out/autopkgtest.log" 2>&1 || {
    tail -30 "$out/autopkgtest.log" >&2
    rm -rf "$testbed"
    echo "package: the autopkgtest failed in the throwaway root; see $out/autopkgtest.log" >&2
    exit 1
  }
  rm -rf "$testbed"
  echo "autopkgtest passed with the packages installed by dpkg in a throwaway Debian root"
fi
