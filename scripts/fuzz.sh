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
  mkdir -p "$work/corpus"
  seeds="$root/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  # Generated seeds: small archives written by the test fixture writer.
  fixture="$root/build/native/tests/mv_fixture"
  if [ "$name" = fuzz_archive_reader ] && [ -x "$fixture" ]; then
    mkdir -p "$work/seeds"
    for s in nested unicode hostile crc damaged_header unknown_method comment truncated; do
      "$fixture" "$s" "$work/seeds/$s.ulv"
    done
    seeds="$seeds $work/seeds"
  fi
  echo "== $name ($seconds s)"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$work/" "$work/corpus" $seeds >"$work/log" 2>&1; then
    tail -50 "$work/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
