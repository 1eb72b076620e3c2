#!/bin/sh
# Runs every fuzz target for the given number of seconds (default 20) from its
# corpus of kept cases (fuzz/corpus/<target>/), which it first replays.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
status=0
for bin in "$root"/build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work=$(mktemp -d)
  seeds="$root/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  echo "== $name ($seconds s)"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$work/" "$work" $seeds >"$work/log" 2>&1; then
    tail -50 "$work/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
