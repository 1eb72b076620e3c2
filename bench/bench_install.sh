#!/usr/bin/env bash
# Installing a tree with the Linux module against tar, in one run on one file
# system: a self-extracting file made by `mossvik sfx` with its defaults (LZ)
# against `tar -xzf` of a gzip tar of the same tree, and one made with
# --store against `tar -xf` of a plain tar. Every tool runs once warm (page
# cache filled, tree compared with the source), then REPS times in rotating
# order; before every timed run the previous output is removed and `sync`
# flushes dirty pages, so no run pays for another's write-back. Prints
# medians, ranges, peak memory and the ratios of the goals.
#
# Usage: bench/bench_install.sh [--reps N] [--corpus DIR] [--work DIR] [--cpus LIST] [--keep]
#   --reps N      timed repetitions per tool (default 7)
#   --corpus DIR  corpus folder made by make_corpus.sh (default /tmp/ulv-corpus;
#                 the tree is DIR/files)
#   --work DIR    where the inputs and outputs go (default: a new folder under
#                 /tmp); must be on the corpus's file system
#   --cpus LIST   run every tool under `taskset -c LIST` (default: not pinned)
#   --keep        leave the work folder in place
# Environment: MV_BUILD (default build/native), MV_MAKE_CORPUS (the corpus script).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/install_setup.sh
. "$root/bench/install_setup.sh"
bench_install_options 7 2,19p "$@"
bench_install_setup mv-bench-install

"$packer" sfx --module "$module" "$work/setup-lz" "$tree/" >/dev/null
"$packer" sfx --store --module "$module" "$work/setup-store" "$tree/" >/dev/null
tar -cf "$work/corpus.tar" -C "$tree" .
gzip -6 -c "$work/corpus.tar" >"$work/corpus.tar.gz"

# Each tool extracts into the folder given; peak memory goes to $work/rss-TOOL.
measure() { /usr/bin/time -f %M -a -o "$work/rss-$1" "${pin[@]}" "${@:2}"; }
run_lz() { mkdir "$2" && (cd "$2" && measure "$1" "$work/setup-lz" -s </dev/null >/dev/null 2>&1); }
run_store() { mkdir "$2" && (cd "$2" && measure "$1" "$work/setup-store" -s </dev/null >/dev/null 2>&1); }
run_targz() { mkdir "$2" && measure "$1" tar -xzf "$work/corpus.tar.gz" -C "$2"; }
run_tar() { mkdir "$2" && measure "$1" tar -xf "$work/corpus.tar" -C "$2"; }
tools=(lz targz store tar)

for t in "${tools[@]}"; do
  "run_$t" "$t" "$work/out-$t"
  if ! diff -r "$tree" "$work/out-$t" >/dev/null; then
    echo "$t: extracted tree differs from $tree" >&2
    exit 1
  fi
  : >"$work/rss-$t"
done

declare -A times
for ((r = 0; r < reps; ++r)); do
  for ((i = 0; i < ${#tools[@]}; ++i)); do
    t=${tools[$(((i + r) % ${#tools[@]}))]}
    rm -rf "$work/out-$t"
    sync
    t0=$EPOCHREALTIME
    "run_$t" "$t" "$work/out-$t"
    t1=$EPOCHREALTIME
    times[$t]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f", b - a}') "
  done
done
rm -rf "$work"/out-*

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
range() { tr ' ' '\n' | grep . | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3f-%.3f", lo, hi}'; }

echo "tree $tree: $files files, $bytes bytes; $reps timed runs per tool${cpus:+, pinned to CPUs $cpus}"
echo "inputs: sfx default $(stat -c %s "$work/setup-lz"), tar.gz $(stat -c %s "$work/corpus.tar.gz"), sfx stored $(stat -c %s "$work/setup-store"), tar $(stat -c %s "$work/corpus.tar") bytes"
declare -A med
for t in "${tools[@]}"; do
  med[$t]=$(echo "${times[$t]}" | median)
  rss=$(sort -n "$work/rss-$t" | awk '{v[NR] = $1} END {print v[NR]}')
  awk -v t="$t" -v m="${med[$t]}" -v r="$(echo "${times[$t]}" | range)" -v b="$bytes" -v k="$rss" \
    'BEGIN {printf "%-6s median %.3f s (range %s s)  %7.1f MB/s  peak RSS %.1f MB\n", t, m, r, b / m / 1e6, k / 1000}'
done
awk -v l="${med[lz]}" -v z="${med[targz]}" -v s="${med[store]}" -v t="${med[tar]}" 'BEGIN {
  printf "time ratio sfx default / tar -xzf:     %.2f (goal <= 0.70)\n", l / z
  printf "throughput ratio sfx stored / tar -xf: %.2f (goal >= 1.00)\n", t / s
}'
