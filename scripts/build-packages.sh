#!/usr/bin/env bash
# Builds the Debian packages korvanel-server and korvanel-agent from debian/ with
# dpkg-buildpackage, on a copy of the checkout (its tracked and new files) in OUT/src, so
# that the packages and the build's files land in OUT and nowhere else. The version is the
# project's (CMakeLists.txt). lintian checks both packages; an error or a warning fails.
# Usage: build-packages.sh OUT JOBS
set -euo pipefail
out=$1
jobs=$2
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project([^)]* VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "build-packages.sh: no version in the project() line of CMakeLists.txt" >&2
  exit 1
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/src" "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$out/src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard) |
  tar -C "$root" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$out/src" -xf -
sed -i "1s/([^)]*)/($version)/" "$out/src/debian/changelog"

echo "Building the packages korvanel-server and korvanel-agent $version ($jobs parallel jobs) ..."
log="$out/build.log"
set +e
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -us -uc) >"$log" 2>&1 &
build=$!
# The build's progress as it goes; its whole output only when it fails.
tail -n +1 -f --pid=$build "$log" | bash "$root/scripts/progress-filter.sh" build
wait $build
rc=$?
set -e
if [ $rc -ne 0 ]; then
  echo "The package build failed; its output (also in $log):"
  tail -n 100 "$log"
  exit $rc
fi
arch=$(dpkg --print-architecture)
debs=("$out/korvanel-server_${version}_$arch.deb" "$out/korvanel-agent_${version}_$arch.deb")
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "build-packages.sh: $deb was not made" >&2; exit 1; }
done
echo "Checking them with lintian ..."
lintian --fail-on error,warning "${debs[@]}"
printf 'Built:\n'
printf '  %s\n' "${debs[@]}"
