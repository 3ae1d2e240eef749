#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages from a copy of the tree (the suite has already run:
# nocheck), runs lintian on them, and runs the autopkgtest's script against the
# packages unpacked into a temporary directory, never installed into /usr.
#   scripts/package.sh [OUT_DIR]   (default: build/packages)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/packages}")
rm -rf "$out"
mkdir -p "$out/src"

# The tracked files only, so that no build tree or local file reaches the packages.
source="$out/src/libfips-$(dpkg-parsechangelog -S Version | sed "s/-[^-]*$//")"
mkdir -p "$source"
git ls-files -z --cached --others --exclude-standard | grep -zv '^build/' |
  xargs -0 cp --parents -t "$source"

echo "== building the packages"
(cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
  >"$out/build.log" 2>&1 || {
  tail -40 "$out/build.log" >&2
  echo "package: dpkg-buildpackage failed; see $out/build.log" >&2
  exit 1
}
debs=("$out"/src/*.deb)
echo "built: ${debs[*]##*/}"

echo "== lintian"
lintian --fail-on error,warning --suppress-tags-from-file /dev/null "${debs[@]}" || {
  echo "package: lintian reports errors or warnings that debian/ does not explain" >&2
  exit 1
}

echo "== autopkgtest's examples against the unpacked packages"
root="$out/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
(cd "$source" && FIPS_PACKAGE_ROOT="$root" AUTOPKGTEST_TMP="$out/autopkgtest" debian/tests/examples)
