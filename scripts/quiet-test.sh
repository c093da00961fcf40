#!/usr/bin/env bash
# Runs ctest with the given arguments and shows one line per test, its result: ctest's line
# announcing each start is left out. The output of a test that fails and the summary pass
# through as they come.
set -uo pipefail
ctest "$@" 2>&1 | bash "$(dirname "$0")/progress-filter.sh" test
exit "${PIPESTATUS[0]}"
