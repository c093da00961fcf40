#!/usr/bin/env bash
# Runs `cmake --build` with the given arguments (the build folder first) and shows a line
# each time the build's percentage moves; the whole output only when the build fails.
# A build that succeeds leaves the stamp that scripts/program-current.sh compares the
# checkout with. Its time is the build's start: a file changed while the build ran is newer
# than it, so the next `make run` builds again.
set -uo pipefail
build=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
touch "$build/.program-built.new"
cmake --build "$@" 2>&1 | tee "$log" |
  awk 'match($0, /^\[ *[0-9]+%\]/) { p = substr($0, RSTART, RLENGTH); if (p != last) { print "  built " p; fflush(); last = p } }'
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ]; then
  echo "The build failed; its output:"
  cat "$log"
  exit "$rc"
fi
mv -f "$build/.program-built.new" "$build/.program-built"
