#!/usr/bin/env bash
# Runs `cmake --build` with the given arguments and shows a line each time the build's
# percentage moves; the whole output only when the build fails.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake --build "$@" 2>&1 | tee "$log" |
  awk 'match($0, /^\[ *[0-9]+%\]/) { p = substr($0, RSTART, RLENGTH); if (p != last) { print "  built " p; fflush(); last = p } }'
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ]; then
  echo "The build failed; its output:"
  cat "$log"
fi
exit "$rc"
