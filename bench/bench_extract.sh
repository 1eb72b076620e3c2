#!/usr/bin/env bash
# Stored extraction of a large tree: our Linux module extracting a stored
# self-extracting file made by our packer, against `cp -r` of the same tree and
# `tar -xf` of an uncompressed tar of it, in one run on one file system.
# Each tool runs once warm (page cache filled, tree checked against the
# source), then REPS times in rotating order; before every timed run the
# previous output is removed and `sync` flushes dirty pages, so no run pays for
# another's write-back. Prints medians, throughputs and ratios.
#
# Usage: bench/bench_extract.sh [--reps N] [--corpus DIR] [--work DIR] [--cpus LIST] [--keep]
#   --reps N      timed repetitions per tool (default 11)
#   --corpus DIR  corpus folder made by make_corpus.sh (default /tmp/ulv-corpus;
#                 built there when missing; the tree is DIR/files)
#   --work DIR    where the packed inputs and the outputs go (default: a new
#                 folder under /tmp); must be on the corpus's file system
#   --cpus LIST   run every tool under `taskset -c LIST` (default: not pinned)
#   --keep        leave the work folder in place
# Environment: MV_BUILD (default build/native), MV_MAKE_CORPUS (the corpus script).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/install_setup.sh
. "$root/bench/install_setup.sh"
bench_install_options 11 2,18p "$@"
bench_install_setup mv-bench-extract

"$packer" sfx --store --module "$module" "$work/setup" "$tree/" >/dev/null
tar -cf "$work/corpus.tar" -C "$tree" .

run_ours() { mkdir "$1" && (cd "$1" && "${pin[@]}" "$work/setup" -s </dev/null >/dev/null 2>&1); }
run_cp() { "${pin[@]}" cp -r "$tree" "$1"; }
run_tar() { mkdir "$1" && "${pin[@]}" tar -xf "$work/corpus.tar" -C "$1"; }
tools=(ours tar cp)

# Warm runs: fill the page cache with every input and check each output tree.
for t in "${tools[@]}"; do
  "run_$t" "$work/out-$t"
  if ! diff -r -x .mossvik-install "$tree" "$work/out-$t" >/dev/null; then
    echo "$t: extracted tree differs from $tree" >&2
    exit 1
  fi
done

declare -A times
for ((r = 0; r < reps; ++r)); do
  for ((i = 0; i < ${#tools[@]}; ++i)); do
    t=${tools[$(((i + r) % ${#tools[@]}))]}
    rm -rf "$work/out-$t"
    sync
    t0=$EPOCHREALTIME
    "run_$t" "$work/out-$t"
    t1=$EPOCHREALTIME
    times[$t]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f", b - a}') "
  done
done
rm -rf "$work"/out-*

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
range() { tr ' ' '\n' | grep . | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3f-%.3f", lo, hi}'; }

echo "corpus $identity: $files files, $folders folders, $bytes bytes"
echo "work folder $work ($(df -T "$work" | awk 'NR == 2 {print $2}')), $reps timed runs per tool"
echo "self-extracting file $(stat -c %s "$work/setup") bytes, tar $(stat -c %s "$work/corpus.tar") bytes"
declare -A med
for t in "${tools[@]}"; do
  med[$t]=$(echo "${times[$t]}" | median)
  awk -v t="$t" -v m="${med[$t]}" -v r="$(echo "${times[$t]}" | range)" -v b="$bytes" -v n="$files" \
    'BEGIN {printf "%-5s median %.3f s (range %s s)  %7.1f MB/s  %7.0f files/s\n", t, m, r, b / m / 1e6, n / m}'
done
awk -v o="${med[ours]}" -v t="${med[tar]}" -v c="${med[cp]}" 'BEGIN {
  printf "throughput ratio ours / tar -xf: %.2f (goal >= 0.90)\n", t / o
  printf "throughput ratio ours / cp -r:   %.2f\n", c / o
}'
