#!/bin/sh
# Fuzzing with the libFuzzer targets of build/fuzz (scripts/build.sh fuzz).
#
#   fuzz.sh [SECONDS]   CI run: every target first replays its kept corpus
#                       (fuzz/corpus/<target>/, each input once; any crash fails
#                       the run), then fuzzes for SECONDS (default 20) from it.
#   fuzz.sh --long      Long run: every target for MV_FUZZ_CPU_MINUTES (default
#                       30) CPU-minutes on MV_FUZZ_JOBS processes (default: all
#                       cores); the kept corpus is minimised again over what
#                       was found, and the figures are written to
#                       build/fuzz/long-run.md.
#
# Crash, leak and timeout inputs are kept in build/fuzz/artifacts/<target>/;
# once mended, a crash input is copied into the target's kept corpus as a
# regression case. MV_FUZZ_TARGETS="fuzz_lz fuzz_vm" limits the run; MV_FUZZ_BINS
# names another folder of built targets (a copy, so that a long run goes on
# while the fuzz build is rebuilt).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bins=${MV_FUZZ_BINS:-"$root/build/fuzz/fuzz"}
mode=short
seconds=20
case "${1:-}" in
  --long) mode=long ;;
  "") ;;
  *) seconds=$1 ;;
esac
jobs=${MV_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
cpu_minutes=${MV_FUZZ_CPU_MINUTES:-30}
common="-timeout=10 -rss_limit_mb=2048 -max_len=65536"
fixture="$root/build/native/tests/mv_fixture"
status=0
[ -d "$bins" ] || { echo "no fuzz build: run scripts/build.sh fuzz" >&2; exit 2; }
if [ "$mode" = long ]; then
  results="$root/build/fuzz/long-run.md"
  {
    echo "| target | CPU-minutes | processes | runs | coverage (edges) | features | kept corpus | findings |"
    echo "|---|---|---|---|---|---|---|---|"
  } >"$results"
fi

for bin in "$bins"/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  if [ -n "${MV_FUZZ_TARGETS:-}" ]; then
    case " $MV_FUZZ_TARGETS " in *" $name "*) ;; *) continue ;; esac
  fi
  kept="$root/fuzz/corpus/$name"
  artifacts="$root/build/fuzz/artifacts/$name"
  mkdir -p "$kept" "$artifacts"
  work=$(mktemp -d)
  mkdir -p "$work/corpus"
  seeds=""
  # Archive targets also start from the fixture writer's small archives.
  if [ -x "$fixture" ]; then
    case $name in
      fuzz_archive_reader|fuzz_extract_sandbox)
        mkdir -p "$work/seeds"
        for s in nested unicode hostile crc damaged_header unknown_method comment truncated \
                 folder_over_file existing bad_times encrypted29; do
          "$fixture" "$s" "$work/seeds/$s.ulv"
        done
        seeds="$work/seeds" ;;
    esac
  fi

  # 1. Replay: every kept input once.
  count=$(find "$kept" -type f | wc -l)
  echo "== $name: replaying $count kept inputs"
  if [ "$count" -gt 0 ] && ! "$bin" -runs=0 $common -artifact_prefix="$artifacts/" "$kept" >"$work/replay" 2>&1; then
    tail -40 "$work/replay"
    echo "!! $name: a kept input fails (artifact in $artifacts)"
    status=1
    rm -rf "$work"
    continue
  fi

  # 2. Fuzzing from the kept corpus.
  if [ "$mode" = short ]; then
    echo "== $name: $seconds s"
    if ! "$bin" -max_total_time="$seconds" $common -print_final_stats=1 -artifact_prefix="$artifacts/" \
          "$work/corpus" "$kept" $seeds >"$work/log" 2>&1; then
      tail -50 "$work/log"
      echo "!! $name: finding kept in $artifacts"
      status=1
    fi
  else
    wall=$((cpu_minutes * 60 / jobs))
    [ "$wall" -ge 1 ] || wall=1
    echo "== $name: $cpu_minutes CPU-minutes on $jobs processes ($wall s)"
    before=$(find "$artifacts" -type f | wc -l)
    cp "$kept"/* "$work/corpus/" 2>/dev/null || true
    [ -n "$seeds" ] && cp "$seeds"/* "$work/corpus/"
    "$bin" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$wall" $common \
      -artifact_prefix="$artifacts/" "$work/corpus" >"$work/log" 2>&1 || true
    after=$(find "$artifacts" -type f | wc -l)
    # libFuzzer's fork mode prints "#<runs> ... cov: <edges> ft: <features> corp: <n>" lines.
    last=$(grep -E '^#[0-9]+' "$work/log" | tail -1)
    runs=$(echo "$last" | sed -n 's/^#\([0-9]*\).*/\1/p')
    cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
    # The kept corpus is minimised again over everything found: only inputs
    # that add coverage stay, and the regression cases (regression-*) stay
    # whatever they cover.
    mkdir -p "$work/min" "$work/regressions"
    find "$kept" -maxdepth 1 -type f -name 'regression-*' -exec cp {} "$work/regressions/" \;
    if "$bin" -merge=1 $common "$work/min" "$kept" "$work/corpus" >"$work/merge" 2>&1; then
      find "$kept" -maxdepth 1 -type f -delete
      cp "$work/min"/* "$work/regressions"/* "$kept/" 2>/dev/null || true
    fi
    kept_count=$(find "$kept" -type f | wc -l)
    findings=$((after - before))
    echo "| $name | $cpu_minutes | $jobs | ${runs:-?} | ${cov:-?} | ${ft:-?} | $kept_count | $findings |" >>"$results"
    echo "   runs ${runs:-?}, cov ${cov:-?}, ft ${ft:-?}, kept $kept_count, new artifacts $findings"
    [ "$findings" -eq 0 ] || status=1
  fi
  rm -rf "$work"
done
[ "$mode" = long ] && echo "figures in $results"
exit $status
