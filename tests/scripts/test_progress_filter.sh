#!/usr/bin/env bash
# `make build`, `make run` and `make test` show the build's and ctest's lines as they are
# printed. A stand-in for cmake and ctest prints its lines in steps and prints the next step
# only once the line of the one before came out of the real scripts/quiet-build.sh or
# scripts/quiet-test.sh: a filter that holds lines back until its input ends or a block
# fills (Debian's mawk did) never shows the line and the test fails after its limit.
# Usage: test_progress_filter.sh SCRIPTS_DIR
set -uo pipefail
scripts=$(cd "$1" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# The stand-in may have ended before the last go: that write fails, and is no fault.
trap '' PIPE
mkdir -p "$work/bin" "$work/build"

# Prints the lines of $STEPS; a line "--" waits for a line on the fifo $GO first.
cat >"$work/stand-in" <<'STANDIN'
#!/usr/bin/env bash
exec 3<"$GO"
while IFS= read -r line; do
  if [ "$line" = "--" ]; then read -r -u 3 _ || exit 1; else printf '%s\n' "$line"; fi
done <"$STEPS"
exit "${STAND_IN_EXIT:-0}"
STANDIN
chmod +x "$work/stand-in"
ln -s "$work/stand-in" "$work/bin/cmake"
ln -s "$work/stand-in" "$work/bin/ctest"

failures=0
# check NAME COMMAND... : runs the command with its output on a fifo; after each expected
# line arrives, the stand-in is let go on to its next step.
check() {
  local name=$1 expected=$2
  shift 2
  rm -f "$work/go" "$work/out"
  mkfifo "$work/go" "$work/out"
  PATH="$work/bin:$PATH" GO="$work/go" STEPS="$work/steps" "$@" >"$work/out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  exec 4<"$work/out" 5>"$work/go"
  local want got
  while IFS= read -r want; do
    if ! IFS= read -r -t 20 -u 4 got; then
      echo "FAIL $name: \"$want\" did not reach the terminal while the stand-in waited"
      failures=$((failures + 1))
      exec 4<&- 5>&-
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return
    fi
    if [ "$got" != "$want" ]; then
      echo "FAIL $name: expected \"$want\", got \"$got\""
      failures=$((failures + 1))
    fi
    echo >&5 2>/dev/null
  done <"$expected"
  exec 5>&-
  local rest
  rest=$(cat <&4)
  exec 4<&-
  wait "$pid"
  local rc=$?
  if [ -n "$rest" ]; then
    echo "FAIL $name: unexpected lines after the last step:"
    printf '%s\n' "$rest"
    failures=$((failures + 1))
  fi
  if [ "$rc" -ne "${WANT_RC:-0}" ]; then
    echo "FAIL $name: exit code $rc, expected ${WANT_RC:-0}"
    failures=$((failures + 1))
  fi
  [ "$failures" -eq 0 ] && echo "ok $name"
}

# The build: one line each time the percentage moves, the stamp of a finished build.
cat >"$work/steps" <<'EOF2'
-- Configuring done
[  3%] Building CXX object foundation/CMakeFiles/foundation.dir/log.cpp.o
[  3%] Building CXX object foundation/CMakeFiles/foundation.dir/ini_file.cpp.o
--
[ 41%] Building CXX object core/CMakeFiles/core.dir/server_core.cpp.o
--
[ 41%] Linking CXX static library libcore.a
[100%] Built target korvanel-server
--
EOF2
printf '  built [  3%%]\n  built [ 41%%]\n  built [100%%]\n' >"$work/expected"
check quiet-build "$work/expected" bash "$scripts/quiet-build.sh" "$work/build" -j 2
[ -f "$work/build/.program-built" ] || { echo "FAIL quiet-build: no stamp after a finished build"; failures=$((failures + 1)); }

# A failed build shows its whole output at the end.
rm -f "$work/build/.program-built"
printf '[ 10%%] Building CXX object a.cpp.o\n--\nerror: a.cpp:1: expected ;\n' >"$work/steps"
printf '  built [ 10%%]\nThe build failed; its output:\n[ 10%%] Building CXX object a.cpp.o\nerror: a.cpp:1: expected ;\n' >"$work/expected"
STAND_IN_EXIT=2 WANT_RC=2 check quiet-build-failing "$work/expected" bash "$scripts/quiet-build.sh" "$work/build"
[ ! -f "$work/build/.program-built" ] || { echo "FAIL quiet-build-failing: stamp left by a failed build"; failures=$((failures + 1)); }

# ctest: every line but the announcement of a start, each as it comes.
cat >"$work/steps" <<'EOF2'
Test project /tmp/build
      Start  1: foundation_test_log
--
 1/2 Test  #1: foundation_test_log ..............   Passed    0.02 sec
      Start  2: core_test_server_core
--
 2/2 Test  #2: core_test_server_core ............***Failed    1.20 sec
--
50% tests passed, 1 tests failed out of 2
EOF2
printf 'Test project /tmp/build\n 1/2 Test  #1: foundation_test_log ..............   Passed    0.02 sec\n 2/2 Test  #2: core_test_server_core ............***Failed    1.20 sec\n50%% tests passed, 1 tests failed out of 2\n' >"$work/expected"
STAND_IN_EXIT=8 WANT_RC=8 check quiet-test "$work/expected" bash "$scripts/quiet-test.sh" -j 2

exit $((failures > 0))
