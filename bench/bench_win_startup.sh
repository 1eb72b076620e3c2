#!/usr/bin/env bash
# Start-up of the 32-bit Windows module under Wine against an NSIS installer
# (Debian's nsis, zlib; a peer only, never shipped): both install the same one
# file of 6 bytes into a new empty folder, so nearly all of the time is the
# start-up and the end of the process. Two pairs:
#   silent:  ours with -s                      NSIS with SilentInstall silent, /S
#   window:  ours with the script "Silent=2"   NSIS with only its progress page
#            (the start window is shown, and   and AutoCloseWindow (its window
#            the install starts by itself)     is shown, the install starts by
#                                              itself and the window closes)
# The four runs alternate (the order turned each round), each into a new empty
# folder, in one Wine prefix whose server and desktop stay up (a notepad
# window holds the desktop, which Wine would otherwise end a few seconds
# after each run and start again for the next), on a private Xvfb display
# with no window manager (Wine draws the frames, as in the Wine tests; with a
# managed window Wine would wait two seconds for a window manager that Xvfb
# does not have whenever a window closes). Each figure is the wall time of the
# whole `wine PROGRAM` process. The first round is a warm-up, not counted, and
# checks every installed file.
#
# Usage: bench/bench_win_startup.sh [--runs N] [--work DIR] [--keep]
#   --runs N      counted rounds (default 10)
#   --work DIR    where the inputs, the prefix and the outputs go
#                 (default: a new folder under /tmp)
#   --keep        leave the work folder in place
# Environment: MV_BUILD (default build/native: the packer), MV_WIN_BUILD
# (default build/windows: the module).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD:-$root/build/native}
win_build=${MV_WIN_BUILD:-$root/build/windows}
runs=10
work=
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n 2,26p "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

packer=$build/tools/mossvik
module=$win_build/control/mossvik-sfx.exe
for f in "$packer" "$module"; do
  [ -f "$f" ] || { echo "missing $f (run scripts/build.sh native windows)" >&2; exit 2; }
done
for tool in wine wineboot wineserver Xvfb makensis; do
  command -v $tool >/dev/null || { echo "missing $tool (makensis: Debian package nsis)" >&2; exit 2; }
done

# shellcheck source=bench/wine_session.sh
. "$root/bench/wine_session.sh"
wine_bench_workspace winstart

rm -rf "$work/tree"
mkdir -p "$work/tree"
echo hello >"$work/tree/a.txt"
printf 'Silent=2\n' >"$work/window.txt"
"$packer" sfx -q --module "$module" "$work/ours-silent.exe" "$work/tree/"
"$packer" sfx -q --module "$module" --comment "$work/window.txt" "$work/ours-window.exe" "$work/tree/"
make_nsis_installer "$work/tree" "$work/nsis-silent.exe" silent
make_nsis_installer "$work/tree" "$work/nsis-window.exe" window

start_wine_session "$work"
undecorated_windows
hold_desktop
median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
now() { date +%s.%N; }

# One timed run of KIND into a new empty folder; prints its seconds.
run_one() {
  local kind=$1 dest=$work/out-$1 start end rc=0
  rm -rf "$dest"
  mkdir "$dest"
  start=$(now)
  case $kind in
    ours-silent) (cd "$dest" && wine "$work/ours-silent.exe" -s >/dev/null 2>&1) || rc=$? ;;
    ours-window) (cd "$dest" && wine "$work/ours-window.exe" >/dev/null 2>&1) || rc=$? ;;
    nsis-silent) (cd "$dest" && wine "$work/nsis-silent.exe" /S "/D=$(winpath "$dest")" >/dev/null 2>&1) || rc=$? ;;
    nsis-window) (cd "$dest" && wine "$work/nsis-window.exe" "/D=$(winpath "$dest")" >/dev/null 2>&1) || rc=$? ;;
  esac
  end=$(now)
  if [ $rc -ne 0 ]; then echo "$kind run: exit code $rc" >&2; exit 1; fi
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
}

kinds="ours-silent nsis-silent ours-window nsis-window"
reversed="nsis-window ours-window nsis-silent ours-silent"
for kind in $kinds; do : >"$work/times-$kind"; done
for round in $(seq 0 "$runs"); do
  if [ $((round % 2)) -eq 0 ]; then order=$kinds; else order=$reversed; fi
  for kind in $order; do
    t=$(run_one "$kind")
    if [ "$round" -eq 0 ]; then
      cmp -s "$work/tree/a.txt" "$work/out-$kind/a.txt" || { echo "$kind did not install the file" >&2; exit 1; }
    else
      echo "$t" >>"$work/times-$kind"
    fi
  done
done

echo "Start-up under Wine, a one-file install; medians of $runs interleaved runs (s)"
printf '%-12s %10s %10s %10s %10s\n' run median min max "vs NSIS"
for kind in $kinds; do
  m=$(median <"$work/times-$kind")
  peer=$(median <"$work/times-nsis-${kind#*-}")
  lo=$(sort -g "$work/times-$kind" | head -n1)
  hi=$(sort -g "$work/times-$kind" | tail -n1)
  printf '%-12s %10.3f %10.3f %10.3f %10.2f\n' "$kind" "$m" "$lo" "$hi" "$(echo "$m $peer" | awk '{print $1 / $2}')"
done
