#!/usr/bin/env bash
# Installs the Debian packages of the named lists that are missing: "run" (building and
# running, scripts/packages-run.txt), "test" (tests, benchmarks and packaging,
# scripts/packages-test.txt). Without an argument, "run".
# Idempotent: when everything is present it runs no apt-get at all.
# Usage: setup-deps.sh [run] [test]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 0 ] && set -- run
missing=()
for list in "$@"; do
  file="$here/packages-$list.txt"
  if [ ! -f "$file" ]; then
    echo "setup-deps.sh: no package list \"$list\" (expected run or test)" >&2
    exit 2
  fi
  while read -r pkg; do
    pkg=${pkg%%#*}; pkg=$(echo "$pkg" | tr -d '[:space:]')
    [ -z "$pkg" ] && continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done <"$file"
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
