#!/usr/bin/env bash
# What taking installs back costs: a fresh install (nothing to set aside: the
# record gets one line per file) and a reinstall over the same tree with
# --overwrite=all (one rename per replaced file, then one delete when it is
# finished), each with the shipped static module of this tree against
# another build of it (the one before installs could be taken back). One
# archive (--store, so the file system's work is what is measured) is put
# behind both modules. Runs alternate between the modules; before every
# timed run `sync` flushes dirty pages. Prints medians and the ratio.
#
# Usage: bench/bench_undo.sh BASE_MODULE [--reps N] [--tree DIR] [--cpus LIST]
#   BASE_MODULE   the module to compare with (a static build of another commit)
#   --reps N      timed runs per module and case (default 7)
#   --tree DIR    the tree to install (default: /usr/include)
#   --cpus LIST   run the modules under `taskset -c LIST` (default 2,3)
# Environment: MV_BUILD (default build/native) for the packer,
# MV_STATIC_MODULE (default build/static/control/mossvik-sfx).
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:?usage: bench_undo.sh BASE_MODULE [--reps N] [--tree DIR] [--cpus LIST]}
shift
reps=7 tree=/usr/include cpus=2,3
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
build=${MV_BUILD:-$root/build/native}
module=${MV_STATIC_MODULE:-$root/build/static/control/mossvik-sfx}
work=$(mktemp -d /tmp/mv-bench-undo-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The archive alone, put behind each module.
"$build/tools/mossvik" create -q --store "$work/archive.ulv" -C "$tree" .
for m in new base; do
  src=$module; [ $m = base ] && src=$base
  cat "$src" "$work/archive.ulv" >"$work/setup-$m"
  chmod +x "$work/setup-$m"
done
files=$(find "$tree" -type f | wc -l)

run() { # module case
  local dest=$work/out-$1
  if [ "$2" = fresh ]; then rm -rf "$dest"; mkdir "$dest"; fi
  sync
  local t0=$EPOCHREALTIME
  (cd "$dest" && taskset -c "$cpus" "$work/setup-$1" -s --overwrite=all </dev/null >/dev/null 2>&1)
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}'
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for c in fresh reinstall; do
  for m in new base; do run $m fresh >/dev/null; done  # warm, and a tree to reinstall over
  : >"$work/t-new" ; : >"$work/t-base"
  for ((r = 0; r < reps; ++r)); do
    for m in $( ((r % 2)) && echo "base new" || echo "new base"); do run $m $c >>"$work/t-$m"; done
  done
  n=$(median <"$work/t-new") b=$(median <"$work/t-base")
  printf '%-10s %6d files  this tree %8.3f s  base %8.3f s  ratio %.3f  (%.1f us per file more)\n' \
    "$c" "$files" "$n" "$b" "$(awk -v n="$n" -v b="$b" 'BEGIN {print n / b}')" \
    "$(awk -v n="$n" -v b="$b" -v f="$files" 'BEGIN {print (n - b) * 1e6 / f}')"
done
