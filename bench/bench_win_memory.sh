#!/usr/bin/env bash
# Peak memory of an install by the 32-bit Windows module under Wine as the
# number of files grows, against the floor program (bench/win32/write_floor.cpp:
# CreateDirectoryW / CreateFileW / WriteFile / CloseHandle and nothing else)
# making the same files. For each count N a flat tree of N files of 16 bytes
# is packed stored (--store) in front of the module and installed silently
# (-s) into a new empty folder. The peak is the resident set high-water mark
# of the Windows process (GNU time %M on `wine PROGRAM`: the wine loader
# becomes the Windows process, so its maximum RSS is that process's). The
# wineserver's resident set is read before and after each run (it keeps the
# handles and the window objects of every process). All runs share one
# prefix whose server stays up, on a private Xvfb display.
#
# Usage: bench/bench_win_memory.sh [--counts "1 500 2000 5000"] [--work DIR] [--keep]
# Environment: MV_BUILD (default build/native: the packer), MV_WIN_BUILD
# (default build/windows: the module and write_floor.exe).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD:-$root/build/native}
win_build=${MV_WIN_BUILD:-$root/build/windows}
counts="1 500 2000 5000"
work=
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --counts) counts=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n 2,17p "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

packer=$build/tools/mossvik
module=$win_build/control/mossvik-sfx.exe
floor=$win_build/tests/win32/write_floor.exe
for f in "$packer" "$module" "$floor"; do
  [ -f "$f" ] || { echo "missing $f (run scripts/build.sh native windows)" >&2; exit 2; }
done
for tool in wine wineboot wineserver Xvfb /usr/bin/time; do
  command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

# shellcheck source=bench/wine_session.sh
. "$root/bench/wine_session.sh"
wine_bench_workspace winmem

start_wine_session "$work"
server_pid=
for p in $(pgrep -x 'wineserver(32|64)?' || true); do
  if { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$prefix"; then server_pid=$p; fi
done
server_kib() { if [ -n "$server_pid" ]; then awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status"; else echo 0; fi; }

# One run of KIND (floor or module) for COUNT files; prints "peak_kib server_growth_kib".
run_one() {
  local kind=$1 count=$2 dest=$work/out rc=0 before after peak
  rm -rf "$dest"; mkdir "$dest"
  before=$(server_kib)
  case $kind in
    # GNU time writes to a file: the helpers wine starts keep the standard
    # streams open after the run.
    floor) (cd "$dest" && /usr/bin/time -o "$work/peak" -f %M wine "$floor" "$(winpath "$work/list-$count")" "$(winpath "$dest")" >/dev/null 2>&1 </dev/null) || rc=$? ;;
    module) (cd "$dest" && /usr/bin/time -o "$work/peak" -f %M wine "$work/in-$count.exe" -s >/dev/null 2>&1 </dev/null) || rc=$? ;;
  esac
  peak=$(tail -n1 "$work/peak")
  if [ $rc -ne 0 ]; then echo "$kind run of $count files: exit code $rc" >&2; exit 1; fi
  after=$(server_kib)
  if [ "$kind" = module ] && ! diff -r -x .mossvik-install "$work/tree-$count" "$dest" >/dev/null; then
    echo "install of $count files differs from the source" >&2; exit 1
  fi
  if [ -n "$server_pid" ]; then echo "$peak $((after - before))"; else echo "$peak n/a"; fi
}

printf '%7s %14s %14s %14s %14s\n' files "floor KiB" "module KiB" "module-floor" "server +KiB"
for n in $counts; do
  tree=$work/tree-$n
  rm -rf "$tree"; mkdir -p "$tree"
  (cd "$tree" && for i in $(seq -w 1 "$n"); do printf 'file %s content\n' "$i" | head -c 16 >"f$i.txt"; done)
  (cd "$tree" && find . -type f -printf '%s %P\n' | sort -k2) | sed 's|/|\\|g' >"$work/list-$n"
  "$packer" sfx -q --module "$module" --store "$work/in-$n.exe" "$tree/"
  read -r fpeak _ < <(run_one floor "$n")
  read -r mpeak sgrow < <(run_one module "$n")
  printf '%7d %14d %14d %14d %14s\n' "$n" "$fpeak" "$mpeak" "$((mpeak - fpeak))" "$sgrow"
done
