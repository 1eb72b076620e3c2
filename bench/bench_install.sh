#!/usr/bin/env bash
# Installing a tree with the Linux module against tar, in one run on one file
# system. The module is the one `cmake --install` ships (build/static); the
# development build (glibc, build/native) runs beside it, labelled "dev".
# Inputs: a self-extracting file made by `mossvik sfx` with its defaults (LZ)
# and one made with --store, against `tar -xf` of a plain tar, `tar --zstd
# -xf` (zstd -3) and `tar -xzf` (gzip -6); with --solid also `mossvik sfx
# --best --solid` against `tar -xJf` (xz -6), which take minutes to pack.
# Every tool runs once warm (page cache filled, tree compared with the
# source), then REPS times in rotating order; before every timed run the
# previous output is removed and `sync` flushes dirty pages, so no run pays
# for another's write-back. Prints medians, ranges, peak memory and ratios.
#
# Usage: bench/bench_install.sh [--reps N] [--corpus DIR] [--work DIR] [--cpus LIST] [--keep] [--solid]
#                               [--groups "N ..."]
#   --reps N      timed repetitions per tool (default 7)
#   --corpus DIR  corpus folder made by make_corpus.sh (default /tmp/ulv-corpus;
#                 the tree is DIR/files)
#   --work DIR    where the inputs and outputs go (default: a new folder under
#                 /tmp); must be on the corpus's file system. Inputs already
#                 there from a run with --keep are used again (delete them
#                 after a change of the packer)
#   --cpus LIST   run every tool under `taskset -c LIST` (default: not pinned)
#   --keep        leave the work folder in place
#   --solid       add the --best --solid file (the packer's default groups)
#                 and tar -xJf
#   --groups LIST with --solid: also --best --solid --solid-groups N for each
#                 N of the list (size against install time; packed -j 8)
# Environment: MV_BUILD (default build/native: packer and dev module),
# MV_MODULE (the shipped module, default build/static/control/mossvik-sfx),
# MV_MAKE_CORPUS (the corpus script).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
solid=0
groups=()
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --solid) solid=1; shift ;;
    --groups) read -r -a groups <<<"$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
# shellcheck source=bench/install_setup.sh
. "$root/bench/install_setup.sh"
bench_install_options 7 2,31p "${args[@]}"
bench_install_setup mv-bench-install

# An input is made once per work folder (its packing is not what is timed).
make_input() { [ -s "$1" ] || { "${@:2}" && [ -s "$1" ]; }; }
make_input "$work/setup-lz" "$packer" sfx --module "$module" "$work/setup-lz" "$tree/" >/dev/null
make_input "$work/setup-store" "$packer" sfx --store --module "$module" "$work/setup-store" "$tree/" >/dev/null
make_input "$work/setup-lz-dev" "$packer" sfx --module "$dev_module" "$work/setup-lz-dev" "$tree/" >/dev/null
make_input "$work/setup-store-dev" "$packer" sfx --store --module "$dev_module" "$work/setup-store-dev" "$tree/" >/dev/null
make_input "$work/corpus.tar" tar -cf "$work/corpus.tar" -C "$tree" .
[ -s "$work/corpus.tar.gz" ] || gzip -6 -c "$work/corpus.tar" >"$work/corpus.tar.gz"
[ -s "$work/corpus.tar.zst" ] || zstd -q -3 -c "$work/corpus.tar" >"$work/corpus.tar.zst"
tools=(lz store tar tarzst targz lzdev storedev)
if [ "$solid" = 1 ]; then
  make_input "$work/setup-solid" "$packer" sfx --best --solid --module "$module" "$work/setup-solid" "$tree/" >/dev/null
  [ -s "$work/corpus.tar.xz" ] || xz -6 -c "$work/corpus.tar" >"$work/corpus.tar.xz"
  tools+=(solid tarxz)
  for n in "${groups[@]}"; do
    make_input "$work/setup-solid-g$n" "$packer" sfx -j 8 --best --solid --solid-groups "$n" --module "$module" \
      "$work/setup-solid-g$n" "$tree/" >/dev/null
    eval "run_solidg$n() { run_sfx setup-solid-g$n \"\$@\"; }"
    tools+=("solidg$n")
  done
fi

# Each tool extracts into the folder given; peak memory goes to $work/rss-TOOL.
measure() { /usr/bin/time -f %M -a -o "$work/rss-$1" "${pin[@]}" "${@:2}"; }
run_sfx() { mkdir "$3" && (cd "$3" && measure "$2" "$work/$1" -s </dev/null >/dev/null 2>&1); }
run_lz() { run_sfx setup-lz "$@"; }
run_store() { run_sfx setup-store "$@"; }
run_lzdev() { run_sfx setup-lz-dev "$@"; }
run_storedev() { run_sfx setup-store-dev "$@"; }
run_solid() { run_sfx setup-solid "$@"; }
run_tar() { mkdir "$2" && measure "$1" tar -xf "$work/corpus.tar" -C "$2"; }
run_tarzst() { mkdir "$2" && measure "$1" tar --zstd -xf "$work/corpus.tar.zst" -C "$2"; }
run_targz() { mkdir "$2" && measure "$1" tar -xzf "$work/corpus.tar.gz" -C "$2"; }
run_tarxz() { mkdir "$2" && measure "$1" tar -xJf "$work/corpus.tar.xz" -C "$2"; }

for t in "${tools[@]}"; do
  rm -rf "$work/out-$t"
  "run_$t" "$t" "$work/out-$t"
  if ! diff -r -x .mossvik-install "$tree" "$work/out-$t" >/dev/null; then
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
declare -A label=([lz]="sfx default (shipped)" [store]="sfx --store (shipped)" [solid]="sfx --best --solid (shipped)"
  [lzdev]="sfx default (dev build)" [storedev]="sfx --store (dev build)" [tar]="tar -xf" [tarzst]="tar --zstd -xf"
  [targz]="tar -xzf" [tarxz]="tar -xJf")
for n in "${groups[@]}"; do label[solidg$n]="sfx --best --solid --solid-groups $n"; done
declare -A input=([lz]=setup-lz [store]=setup-store [solid]=setup-solid [lzdev]=setup-lz-dev [storedev]=setup-store-dev
  [tar]=corpus.tar [tarzst]=corpus.tar.zst [targz]=corpus.tar.gz [tarxz]=corpus.tar.xz)
for n in "${groups[@]}"; do input[solidg$n]=setup-solid-g$n; done

echo "tree $tree: $files files, $bytes bytes; $reps timed runs per tool${cpus:+, pinned to CPUs $cpus}"
echo "shipped module $module ($(stat -c %s "$module") bytes); dev module $dev_module"
declare -A med
for t in "${tools[@]}"; do
  med[$t]=$(echo "${times[$t]}" | median)
  rss=$(sort -n "$work/rss-$t" | awk '{v[NR] = $1} END {print v[NR]}')
  awk -v t="${label[$t]}" -v m="${med[$t]}" -v r="$(echo "${times[$t]}" | range)" -v k="$rss" \
    -v s="$(stat -c %s "$work/${input[$t]}")" -v x="${med[tar]:-}" \
    'BEGIN {printf "%-36s median %.3f s (range %s s)  %11d bytes  peak RSS %6.1f MiB\n", t, m, r, s, k / 1024}'
done
ratio() { awk -v a="${med[$2]}" -v b="${med[$3]}" -v t="$1" 'BEGIN {printf "%-44s %.2f\n", t, a / b}'; }
ratio "sfx --store / tar -xf (goal <= 1.0):" store tar
ratio "sfx default / tar --zstd -xf (goal <= 1.0):" lz tarzst
ratio "sfx default / tar -xf (goal <= 1.2):" lz tar
ratio "sfx default / tar -xzf:" lz targz
ratio "sfx default shipped / dev build:" lz lzdev
ratio "sfx --store shipped / dev build:" store storedev
if [ "$solid" = 1 ]; then
  ratio "sfx --best --solid / tar -xJf (goal <= 1.0):" solid tarxz
  for n in "${groups[@]}"; do ratio "  --solid-groups $n / tar -xJf:" "solidg$n" tarxz; done
fi
