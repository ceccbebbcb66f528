#!/usr/bin/env bash
# Builds the Debian package from a clean clone of this checkout's HEAD with
# `dpkg-buildpackage -b -us -uc` and checks it with lintian, which fails the script on any error.
# The packages, the build's log and lintian's report go to OUTDIR (default build-deb/).
#
# DEB_BUILD_OPTIONS defaults to "nocheck parallel=N" (N processors): the package build then
# builds the programs, the data and the documents only; the project's tests run from
# scripts/test.sh. Set DEB_BUILD_OPTIONS yourself to build and run the tests inside the package
# build as well.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build-deb}
jobs=$(nproc 2>/dev/null || echo 2)

"$here/scripts/install-missing.sh" -f "$here/scripts/packages.txt" -f "$here/scripts/packages-deb.txt"

if [[ -n $(git -C "$here" status --porcelain --untracked-files=no) ]]; then
  echo "Note: the package is built from HEAD; changes not committed are not in it"
fi
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-nocheck parallel=$jobs}
profiles=()
[[ " $DEB_BUILD_OPTIONS " == *" nocheck "* ]] && profiles=(-Pnocheck)

work=$(mktemp -d "${TMPDIR:-/tmp}/zdeb.XXXXXX")  # short: see debian/rules
trap 'rm -rf "$work"' EXIT
git -c advice.detachedHead=false clone -q --no-hardlinks "$here" "$work/zimclock"
mkdir -p "$out"
rm -f "$out"/zimclock*.deb "$out"/zimclock*.changes "$out"/zimclock*.buildinfo

echo "=== dpkg-buildpackage -b -us -uc (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
start=$SECONDS
if ! (cd "$work/zimclock" && dpkg-buildpackage -b -us -uc "${profiles[@]}") > "$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log"
  echo "the package build failed; its log is $out/build.log"
  exit 1
fi
echo "built in $((SECONDS - start)) s"
cp "$work"/zimclock*.deb "$work"/zimclock*.changes "$work"/zimclock*.buildinfo "$out"/
ls -l "$out"/*.deb

echo "=== lintian"
changes=$(ls "$out"/zimclock_*.changes)
status=0
lintian --fail-on error --display-info "$changes" > "$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
if ((status != 0)); then
  echo "lintian found errors (or failed, status $status)"
  exit 1
fi
echo "lintian: no errors"
