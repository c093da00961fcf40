#!/usr/bin/env bash
# The filters between the build or ctest and the terminal. Each line is passed on as soon
# as it is read: a shell loop reads its input a line at a time, where Debian's default awk
# (mawk) reads a pipe in blocks and held lines back for minutes.
# Usage: progress-filter.sh build   (a line each time the build's percentage moves)
#        progress-filter.sh test    (ctest's output without the line announcing each start)
set -uo pipefail
case "${1:-}" in
build)
  last=""
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line =~ ^(\[\ *[0-9]+%\]) ]] && [ "${BASH_REMATCH[1]}" != "$last" ]; then
      last=${BASH_REMATCH[1]}
      printf '  built %s\n' "$last"
    fi
  done
  ;;
test)
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line =~ ^\ *Start\ +[0-9]+:\  ]] || printf '%s\n' "$line"
  done
  ;;
*)
  echo "usage: progress-filter.sh build|test" >&2
  exit 2
  ;;
esac
