#!/usr/bin/env bash
# Peak resident memory of the Linux module on each decoding path: stored
# entries, LZ, LZ with the E8/E9 filter, the text model (default and --best
# --solid, in one solid stream and in four groups, which up to four workers
# decode at once), and encrypted LZ. Each self-extracting file is made by our packer
# from a part of the corpus and run silently in a fresh folder; the peak comes
# from GNU time (%M, KiB). The extracted tree is compared with the source.
# Standard input carries the password (the unencrypted paths never read it).
#
# The module is the one that is shipped (build/static; MV_MODULE to choose
# another); the packer comes from MV_BUILD (default build/native).
#
# Usage: bench/bench_memory.sh [--corpus DIR] [--work DIR]
#   --corpus DIR  corpus folder made by make_corpus.sh (default /tmp/ulv-corpus)
#   --work DIR    where the inputs and outputs go (default: a new folder in /tmp)
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD:-$root/build/native}
corpus=/tmp/ulv-corpus
work=
while [ $# -gt 0 ]; do
  case $1 in
    --corpus) corpus=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
module=${MV_MODULE:-$root/build/static/control/mossvik-sfx}
packer=$build/tools/mossvik
[ -z "$work" ] && work=$(mktemp -d /tmp/mv-bench-memory.XXXXXX)
mkdir -p "$work"
tree=$corpus/files

# name | packer options | part of the tree
paths=(
  "stored|--store|text exe"
  "lz|--text lz --filter none|text exe"
  "lz+e8e9|--text lz|exe"
  "text model|--ppm|text"
  "default|--solid|text src"
  "best|--best|text src"
  "best solid|--best --solid|text src"
  "solid 4|--solid --solid-groups 4|text src"
  "best solid 4|--best --solid --solid-groups 4|text src"
  "encrypted lz|--text lz --password-env MV_BENCH_PASSWORD|text exe"
)
export MV_BENCH_PASSWORD=bench-password
printf '%-14s %12s %10s %12s\n' path "input MB" "packed MB" "peak RSS KiB"
for p in "${paths[@]}"; do
  IFS='|' read -r name opts parts <<<"$p"
  src=$work/src-${parts// /-}
  if [ ! -d "$src" ]; then
    mkdir -p "$src"
    for part in $parts; do cp -r "$tree/$part" "$src/"; done
  fi
  sfx=$work/${name// /_}.sfx
  # shellcheck disable=SC2086
  [ -f "$sfx" ] || "$packer" sfx --module "$module" $opts "$sfx" "$src/" >/dev/null
  out=$work/out
  rm -rf "$out" && mkdir -p "$out"
  # The encrypted path reads the password from standard input (one line).
  peak=$(cd "$out" && echo "$MV_BENCH_PASSWORD" | /usr/bin/time -f %M "$sfx" -s 2>&1 >/dev/null | tail -1)
  diff -r -x .mossvik-install "$src" "$out" >/dev/null || { echo "$name: extracted tree differs" >&2; exit 1; }
  printf '%-14s %12.1f %10.1f %12s\n' "$name" "$(du -sb "$src" | awk '{print $1 / 1e6}')" \
         "$(stat -c %s "$sfx" | awk '{print $1 / 1e6}')" "$peak"
done
