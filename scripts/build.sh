#!/bin/sh
# Builds the configurations: native (Linux module, packer, tests), the 32-bit
# Windows cross build, the clang fuzz build, and static: the Linux module to
# ship, fully static against musl (cmake/linux-static.cmake; Debian package
# musl-tools), in build/static/control/mossvik-sfx.
# asan: the Linux module, the packer and the tests with AddressSanitizer and
# UBSan in build/asan (a test build: its module looks for the archive further
# than the format's limit, since it is larger than that; never shipped).
# Usage: build.sh [native] [windows] [fuzz] [programs] [static] [asan]   (default: native)
# "programs" builds only the Linux module and the packer (the main job).
# native and programs build the static module too when musl-gcc is present,
# so the tests can check the module that is shipped.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ $# -eq 0 ] && set -- native
build_static() {
  cmake -S "$root" -B "$root/build/static" -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-static.cmake" >/dev/null
  cmake --build "$root/build/static" -j "$jobs" --target mossvik-sfx
}
for what in "$@"; do
  case $what in
    native)
      cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Release \
            -DMV_WIN_BUILD="$root/build/windows" -DMV_STATIC_BUILD="$root/build/static" >/dev/null
      cmake --build "$root/build/native" -j "$jobs"
      if command -v musl-gcc >/dev/null 2>&1; then build_static; fi ;;
    programs)
      cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Release \
            -DMV_WIN_BUILD="$root/build/windows" -DMV_STATIC_BUILD="$root/build/static" >/dev/null
      cmake --build "$root/build/native" -j "$jobs" --target mossvik-sfx mossvik
      if command -v musl-gcc >/dev/null 2>&1; then build_static; fi ;;
    static)
      build_static ;;
    windows)
      cmake -S "$root" -B "$root/build/windows" -DCMAKE_BUILD_TYPE=MinSizeRel \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
      cmake --build "$root/build/windows" -j "$jobs"
      cmake --build "$root/build/windows" -j "$jobs" --target win_helpers ;;
    asan)
      CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DMOSSVIK_SANITIZE=ON >/dev/null
      cmake --build "$root/build/asan" -j "$jobs" ;;
    fuzz)
      CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DMOSSVIK_FUZZ=ON >/dev/null
      cmake --build "$root/build/fuzz" -j "$jobs" ;;
    *) echo "unknown configuration: $what" >&2; exit 2 ;;
  esac
done
