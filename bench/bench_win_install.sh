#!/usr/bin/env bash
# An install by the 32-bit Windows module under Wine against its floor: the
# same files made with nothing but CreateDirectoryW / CreateFileW / WriteFile /
# CloseHandle (bench/win32/write_floor.cpp, 64 KiB pieces). The input is a
# subset of the corpus tree: its files in name order, two of every five, none
# over 2 MiB (4,786 files, 51 MiB of the standard corpus), packed by our packer
# stored (--store) and LZ (--text lz, the default level) in front of the
# Windows module, and installed silently (-s) into a fresh folder; the
# information window gets its line per file as in any install. The peer is an
# NSIS installer of the same tree (Debian's nsis, zlib; never shipped), run
# with /S into the same kind of fresh folder.
#
# Floor, module and NSIS runs alternate (floor, stored, LZ, NSIS, then the next round with
# the order turned), each into a new empty folder after `sync`, in one Wine
# prefix whose server stays up for the whole run (no start-up of the server
# in any timed run), on a private Xvfb display. Each figure is the wall time
# of the whole `wine PROGRAM` process; the medians and the ratios to the
# floor's median are printed. The first round is a warm-up, not counted, and
# its installed trees are compared with the source.
#
# Usage: bench/bench_win_install.sh [--runs N] [--corpus DIR] [--work DIR] [--keep]
#   --runs N      counted rounds (default 5)
#   --corpus DIR  corpus folder made by make_corpus.sh (default /tmp/ulv-corpus)
#   --work DIR    where the subset, the inputs, the prefix and the outputs go
#                 (default: a new folder under /tmp)
#   --keep        leave the work folder in place
# Environment: MV_BUILD (default build/native: the packer), MV_WIN_BUILD
# (default build/windows: the module and write_floor.exe; built when missing).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD:-$root/build/native}
win_build=${MV_WIN_BUILD:-$root/build/windows}
corpus=/tmp/ulv-corpus
runs=5
work=
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n 2,27p "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

packer=$build/tools/mossvik
[ -x "$packer" ] || { echo "missing $packer (run scripts/build.sh native)" >&2; exit 2; }
if [ ! -f "$win_build/control/mossvik-sfx.exe" ] || [ ! -f "$win_build/tests/win32/write_floor.exe" ]; then
  cmake -S "$root" -B "$win_build" -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$win_build" -j 4 --target mossvik-sfx write_floor >/dev/null
fi
module=$win_build/control/mossvik-sfx.exe
floor=$win_build/tests/win32/write_floor.exe
[ -d "$corpus/files" ] || { echo "missing $corpus/files (make_corpus.sh)" >&2; exit 2; }
for tool in wine wineboot wineserver Xvfb makensis; do
  command -v $tool >/dev/null || { echo "missing $tool (makensis: Debian package nsis)" >&2; exit 2; }
done

# shellcheck source=bench/wine_session.sh
. "$root/bench/wine_session.sh"
wine_bench_workspace wininstall

# The subset, its list for the floor (names with '\') and the two inputs.
(cd "$corpus/files" && find . -type f -printf '%s %P\n' | sort -k2 |
   awk '(NR % 5 == 0 || NR % 5 == 2) && $1 <= 2097152') >"$work/subset"
rm -rf "$work/tree"
mkdir -p "$work/tree"
(cd "$corpus/files" && cut -d' ' -f2- "$work/subset" | tr '\n' '\0' | xargs -0 cp --parents -p -t "$work/tree")
sed 's|/|\\|g' "$work/subset" >"$work/list"
files=$(wc -l <"$work/subset")
bytes=$(awk '{s += $1} END {printf "%d", s}' "$work/subset")
"$packer" sfx -q --module "$module" --store "$work/stored.exe" "$work/tree/"
"$packer" sfx -q --module "$module" --text lz "$work/lz.exe" "$work/tree/"
make_nsis_installer "$work/tree" "$work/nsis.exe" silent

# A display and a prefix of their own; the server stays up (-p) while we run.
start_wine_session "$work"
median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
now() { date +%s.%N; }

# One timed run of KIND into a new empty folder; prints its seconds.
run_one() {
  local kind=$1 dest=$work/out-$1 start end rc=0
  rm -rf "$dest"
  mkdir "$dest"
  sync
  start=$(now)
  case $kind in
    floor) (cd "$dest" && wine "$floor" "$(winpath "$work/list")" "$(winpath "$dest")" >/dev/null 2>&1) || rc=$? ;;
    nsis) (cd "$dest" && wine "$work/nsis.exe" /S "/D=$(winpath "$dest")" >/dev/null 2>&1) || rc=$? ;;
    *) (cd "$dest" && wine "$work/$kind.exe" -s >/dev/null 2>&1) || rc=$? ;;
  esac
  end=$(now)
  if [ $rc -ne 0 ]; then echo "$kind run: exit code $rc" >&2; exit 1; fi
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
}

kinds="floor stored lz nsis"
for kind in $kinds; do : >"$work/times-$kind"; done
for round in $(seq 0 "$runs"); do
  if [ $((round % 2)) -eq 0 ]; then order="floor stored lz nsis"; else order="nsis lz stored floor"; fi
  for kind in $order; do
    t=$(run_one "$kind")
    if [ "$round" -eq 0 ]; then
      if [ "$kind" != floor ] && ! diff -r -x .mossvik-install "$work/tree" "$work/out-$kind" >/dev/null; then
        echo "$kind install differs from the source tree" >&2
        exit 1
      fi
    else
      echo "$t" >>"$work/times-$kind"
    fi
  done
done

echo "Wine install of $files files, $bytes bytes; medians of $runs interleaved runs (s)"
floor_median=$(median <"$work/times-floor")
nsis_median=$(median <"$work/times-nsis")
printf '%-8s %10s %10s %10s %10s %10s\n' run median min max "vs floor" "vs NSIS"
for kind in $kinds; do
  m=$(median <"$work/times-$kind")
  lo=$(sort -g "$work/times-$kind" | head -n1)
  hi=$(sort -g "$work/times-$kind" | tail -n1)
  printf '%-8s %10.3f %10.3f %10.3f %10.2f %10.2f\n' "$kind" "$m" "$lo" "$hi" \
    "$(echo "$m $floor_median" | awk '{print $1 / $2}')" "$(echo "$m $nsis_median" | awk '{print $1 / $2}')"
done
