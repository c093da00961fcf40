#!/bin/bash
# Runs every fuzz program of a fuzz build for a set time on its seeds and the inputs found
# before; fails when any of them found a crash (its input is left in <build>/fuzz-artifacts/).
# Usage: run_fuzz.sh BUILD_DIR SECONDS
set -u
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
failed=""
while read -r target seeds; do
  case "$target" in ''|'#'*) continue ;; esac
  program="$build/tests/fuzz/fuzz_$target"
  corpus="$build/fuzz-corpus/$target"        # what the fuzzer adds; kept between runs
  artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  folders=()
  for seed in $seeds; do folders+=("$root/$seed"); done
  [ -d "$root/tests/fuzz/regressions/$target" ] && folders+=("$root/tests/fuzz/regressions/$target")
  log="$build/fuzz-$target.log"
  echo "== $target (${seconds}s)"
  # Inputs over 1 MiB are cut by the entries; a single input may take at most 30 s.
  "$program" "$corpus" "${folders[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -max_len=1048576 -artifact_prefix="$artifacts" -print_final_stats=1 >"$log" 2>&1
  status=$?
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -1
  if [ $status -ne 0 ]; then
    echo "   FAILED (exit $status): see $log"
    grep -m1 -E 'ERROR: |runtime error|fuzz property broken' "$log" | sed 's/^/   /'
    ls "$artifacts" | sed "s|^|   input: $artifacts|"
    failed="$failed $target"
  fi
done < "$root/tests/fuzz/targets.txt"
if [ -n "$failed" ]; then
  echo "crashes found by:$failed"
  exit 1
fi
