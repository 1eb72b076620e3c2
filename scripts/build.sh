#!/bin/sh
# Builds the configurations: native (Linux module, packer, tests), the 32-bit
# Windows cross build, and the clang fuzz build.
# Usage: build.sh [native] [windows] [fuzz] [programs]   (default: native)
# "programs" builds only the Linux module and the packer (the main job).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ $# -eq 0 ] && set -- native
for what in "$@"; do
  case $what in
    native)
      cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Release \
            -DMV_WIN_BUILD="$root/build/windows" >/dev/null
      cmake --build "$root/build/native" -j "$jobs" ;;
    programs)
      cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Release \
            -DMV_WIN_BUILD="$root/build/windows" >/dev/null
      cmake --build "$root/build/native" -j "$jobs" --target mossvik-sfx mossvik ;;
    windows)
      cmake -S "$root" -B "$root/build/windows" -DCMAKE_BUILD_TYPE=MinSizeRel \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
      cmake --build "$root/build/windows" -j "$jobs"
      cmake --build "$root/build/windows" -j "$jobs" --target win_helpers ;;
    fuzz)
      CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DMOSSVIK_FUZZ=ON >/dev/null
      cmake --build "$root/build/fuzz" -j "$jobs" ;;
    *) echo "unknown configuration: $what" >&2; exit 2 ;;
  esac
done
