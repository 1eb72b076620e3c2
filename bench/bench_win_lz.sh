#!/bin/sh
# In-memory LZ decode speed of the 32-bit Windows module's decoder (built as
# the module builds it: size-optimised, the decoders' hot files at -O2)
# against the same code built for speed (-O3 everywhere), both under Wine on
# the same packed streams. The two programs run interleaved, RUNS times each,
# 3 decodes per run; the figures are medians of all decodes.
#
# Usage: bench/bench_win_lz.sh [--runs N] [--corpus DIR] [--cache DIR]
#   --corpus  folder with text.bin exe.bin mixed.bin (default /tmp/ulv-corpus)
#   --cache   folder for the packed streams (default /tmp/mv-lz-streams); the
#             native bench_lz packs them there when they are missing
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
corpus=/tmp/ulv-corpus
cache=/tmp/mv-lz-streams
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$cache"
jobs=$(nproc 2>/dev/null || echo 2)
[ -x "$root/build/native/bench/bench_lz" ] || "$root/scripts/build.sh" native
cmake -S "$root" -B "$root/build/windows" -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$root/build/windows" -j "$jobs" --target lz_bench >/dev/null
cmake -S "$root" -B "$root/build/windows-speed" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$root/build/windows-speed" -j "$jobs" --target lz_bench >/dev/null
module_exe=$root/build/windows/tests/win32/lz_bench.exe
speed_exe=$root/build/windows-speed/tests/win32/lz_bench.exe

winpath() { echo "Z:$1" | sed 's|/|\\|g'; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
export WINEDEBUG=-all
# A Wine prefix of its own: other runs on the machine (test suites) stop the
# server of the default prefix when they end.
export WINEPREFIX=${WINEPREFIX:-$cache/wine-prefix}

printf '%-10s %14s %14s %8s\n' input "module MB/s" "speed MB/s" ratio
for name in text.bin exe.bin mixed.bin; do
  original=$corpus/$name
  [ -f "$original" ] || { echo "missing $original (make_corpus.sh)" >&2; exit 1; }
  size=$(stat -c %s "$original")
  packed=$cache/$name.$size.lz3
  if [ ! -f "$packed" ]; then
    MV_BENCH_CACHE=$cache MV_BENCH_ROUNDS=1 "$root/build/native/bench/bench_lz" "$original" >/dev/null
  fi
  out=$(mktemp -d)
  i=0
  while [ $i -lt "$runs" ]; do
    # Alternate which build goes first.
    if [ $((i % 2)) -eq 0 ]; then order="module speed"; else order="speed module"; fi
    for which in $order; do
      if [ "$which" = module ]; then exe=$module_exe; else exe=$speed_exe; fi
      rc=0
      wine "$exe" "$(winpath "$packed")" "$(winpath "$original")" 3 >"$out/run" 2>"$out/err" || rc=$?
      if [ $rc -ne 0 ]; then
        echo "$which build on $name: exit code $rc (the program says OUTPUT DIFFERS when the bytes differ; otherwise see Wine's messages):" >&2
        cat "$out/run" "$out/err" >&2
        exit 1
      fi
      tr -d '\r' <"$out/run" | awk '/^round/ {print $6}' >>"$out/$which"
    done
    i=$((i + 1))
  done
  m=$(median <"$out/module")
  s=$(median <"$out/speed")
  printf '%-10s %14.1f %14.1f %8.2f\n' "$name" "$m" "$s" "$(echo "$m $s" | awk '{print $1 / $2}')"
  rm -rf "$out"
done
