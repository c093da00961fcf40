#!/usr/bin/env bash
# Runs `cmake --build` with the given arguments (the build folder first) and shows a line
# each time the build's percentage moves; the whole output only when the build fails.
# A build of the program that succeeds (of everything, or of --target korvanel-server) leaves
# the stamp that scripts/program-current.sh compares the checkout with; a build of another
# target alone (the agent) leaves none, for it did not bring the program up to date. The
# stamp's time is the build's start: a file changed while the build ran is newer than it,
# so the next `make run` builds again.
set -uo pipefail
build=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
program=yes
previous=""
for argument in "$@"; do
  if [ "$previous" = "--target" ] && [ "$argument" != "korvanel-server" ]; then program=no; fi
  previous=$argument
done
[ "$program" = yes ] && touch "$build/.program-built.new"
cmake --build "$@" 2>&1 | tee "$log" | bash "$(dirname "$0")/progress-filter.sh" build
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ]; then
  echo "The build failed; its output:"
  cat "$log"
  exit "$rc"
fi
if [ "$program" = yes ]; then mv -f "$build/.program-built.new" "$build/.program-built"; fi
