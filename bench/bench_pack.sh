#!/usr/bin/env bash
# Packing the corpus tree: mossvik sfx at its default, --fast, --best and
# --best --solid, against tar -czf, tar -cJf and tar --zstd -cf of the same
# tree, in one run, in rotating order; then the install of the default
# self-extracting file against tar -xzf of the same tree. Every figure is the
# median of the runs of one tool; sizes are the outputs' bytes. Each packed
# output is checked once (mossvik test; the installed tree against the
# source).
#
# The one-thread rows (-j 1) compare each encoder per core: tar -czf and
# tar --zstd run one thread too. Pin the script with taskset; mossvik's -j
# default is the cores it may run on.
#
# Usage: bench/bench_pack.sh [--reps N] [--corpus DIR] [--tree DIR] [--work DIR]
#                            [--no-install] [--no-slow]
#   --reps N      timed repetitions per tool (default 5)
#   --corpus DIR  corpus folder made by make_corpus.sh (default /tmp/ulv-corpus;
#                 the tree is DIR/files)
#   --tree DIR    pack this folder instead of the corpus tree (e.g. /usr/include)
#   --work DIR    where outputs go (default: a new folder under /tmp)
#   --no-install  packing only
#   --no-slow     leave out --best, --best --solid and tar -cJf (minutes each)
# Environment: MV_BUILD (default build/native), MV_MODULE (default: the
# shipped static module, build/static/control/mossvik-sfx, when built).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD:-$root/build/native}
corpus=/tmp/ulv-corpus
reps=5
work=
install=1
slow=1
tree=
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    --no-slow) slow=0; shift ;;
    -h|--help) sed -n 2,27p "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
packer=$build/tools/mossvik
if [ -z "$tree" ]; then
  tree=$corpus/files
  [ -d "$tree" ] || { echo "no corpus tree at $tree (make_corpus.sh $corpus)" >&2; exit 2; }
fi
[ -d "$tree" ] || { echo "no tree at $tree" >&2; exit 2; }
tree=$(cd "$tree" && pwd)
[ -x "$packer" ] || { echo "no packer at $packer: build first" >&2; exit 2; }
module=${MV_MODULE:-$root/build/static/control/mossvik-sfx}
[ -f "$module" ] || module=$build/control/mossvik-sfx
work=${work:-$(mktemp -d /tmp/mv-bench-pack-XXXXXX)}
mkdir -p "$work"
parent=$(dirname "$tree")
base=$(basename "$tree")

# name | output | command (run in the tree's parent folder)
sfx="$packer sfx -q --module $module"
tools=(
  "mossvik sfx|$work/default.sfx|$sfx $work/default.sfx $base/"
  "mossvik sfx -j 1|$work/default1.sfx|$sfx -j 1 $work/default1.sfx $base/"
  "mossvik sfx --fast|$work/fast.sfx|$sfx --fast $work/fast.sfx $base/"
  "mossvik sfx --fast -j 1|$work/fast1.sfx|$sfx --fast -j 1 $work/fast1.sfx $base/"
  "tar -czf|$work/t.tgz|tar -czf $work/t.tgz $base"
  "tar --zstd -cf|$work/t.tzst|tar --zstd -cf $work/t.tzst $base"
)
if [ "$slow" = 1 ]; then
  tools+=(
    "mossvik sfx --best|$work/best.sfx|$sfx --best $work/best.sfx $base/"
    "mossvik sfx --best --solid|$work/solid.sfx|$sfx --best --solid $work/solid.sfx $base/"
    "tar -cJf|$work/t.txz|tar -cJf $work/t.txz $base"
  )
fi

seconds() { # runs a command, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

declare -A times
cd "$parent"
for ((r = 0; r < reps; r++)); do
  n=${#tools[@]}
  for ((k = 0; k < n; k++)); do
    IFS='|' read -r name out cmd <<<"${tools[$(((k + r) % n))]}"
    rm -f "$out"
    sync
    # shellcheck disable=SC2086
    times[$name]+="$(seconds $cmd) "
  done
done
for f in "$work"/*.sfx; do "$packer" test -q "$f" >/dev/null || { echo "mossvik test failed on $f" >&2; exit 1; }; done

gz_time=
printf '%-28s %10s %12s %9s %9s\n' "packing" "median s" "bytes" "time/tgz" "size/tgz"
for t in "${tools[@]}"; do
  IFS='|' read -r name out cmd <<<"$t"
  [ "$name" = "tar -czf" ] && gz_time=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)
done
for t in "${tools[@]}"; do
  IFS='|' read -r name out cmd <<<"$t"
  m=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)
  printf '%-28s %10s %12s %9.2f %9.3f\n' "$name" "$m" "$(stat -c %s "$out")" \
    "$(echo "$m $gz_time" | awk '{print $1 / $2}')" "$(echo "$(stat -c %s "$out") $(stat -c %s "$work/t.tgz")" | awk '{print $1 / $2}')"
done
# The archives do not depend on the thread count.
cmp -s "$work/default.sfx" "$work/default1.sfx" || { echo "default archive differs between -j 1 and -j N" >&2; exit 1; }
cmp -s "$work/fast.sfx" "$work/fast1.sfx" || { echo "--fast archive differs between -j 1 and -j N" >&2; exit 1; }

[ "$install" = 1 ] || exit 0
# Install: the default self-extracting file (silent) against tar -xzf.
inst=()
for ((r = 0; r < reps; r++)); do
  for k in 0 1; do
    rm -rf "$work/out"
    mkdir "$work/out"
    sync
    if [ $(((k + r) % 2)) = 0 ]; then
      a=$(cd "$work/out" && seconds "$work/default.sfx" -s 2>/dev/null)
      inst[0]+="$a "
    else
      b=$(cd "$work/out" && seconds tar -xzf "$work/t.tgz")
      inst[1]+="$b "
    fi
  done
done
rm -rf "$work/out" && mkdir "$work/out" && (cd "$work/out" && "$work/default.sfx" -s >/dev/null 2>&1)
diff -r --no-dereference -x .mossvik-install "$tree" "$work/out" >/dev/null || { echo "installed tree differs from the source" >&2; exit 1; }
s=$(tr ' ' '\n' <<<"${inst[0]}" | grep . | median)
t=$(tr ' ' '\n' <<<"${inst[1]}" | grep . | median)
printf '\n%-28s %10s %9s\n' "install" "median s" "vs tar -xzf"
printf '%-28s %10s %9.2f\n' "default sfx -s" "$s" "$(echo "$s $t" | awk '{print $1 / $2}')"
printf '%-28s %10s %9.2f\n' "tar -xzf" "$t" 1
