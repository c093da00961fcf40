#!/usr/bin/env bash
# Exits 0 when the program in the build folder was built from the checkout as it is now: a
# build of it finished (scripts/quiet-build.sh) after the last change of any file or folder of
# the checkout (build folders, the data folder, git's folder and Python's caches aside), of
# the build's configuration and of the system's installed packages. `make run` then starts
# it without asking the build, whose look at an unchanged tree takes several seconds.
# Usage: program-current.sh BUILD_DIR DATA_DIR
set -uo pipefail
build=$1
data=$2
stamp="$build/.program-built"
[ -f "$stamp" ] && [ -x "$build/korvanel-server" ] || exit 1
for file in "$build/CMakeCache.txt" /var/lib/dpkg/status; do
  if [ -e "$file" ] && [ "$file" -nt "$stamp" ]; then exit 1; fi
done
cd "$(dirname "$0")/.." || exit 1
# A folder's own time moves when a file in it is added or removed, so those count as well;
# not the checkout's own folder, whose time the first run's data folder moves (a file added
# there only counts once a CMakeLists.txt names it, and that file's change counts).
prune=(-path ./.git -o -path './build*' -o -name __pycache__)
for dir in "$build" "$data"; do
  relative=$(realpath -m --relative-to=. "$dir")
  case "$relative" in ..*|/*) ;; *) prune+=(-o -path "./$relative") ;; esac
done
[ -z "$(find . -mindepth 1 \( "${prune[@]}" \) -prune -o -newer "$stamp" -print -quit)" ]
