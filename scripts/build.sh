#!/bin/sh
# Builds the configurations of CMakePresets.json: native (Linux module,
# packer, tests), the 32-bit Windows cross build, the clang fuzz build, and
# static: the Linux module to ship, fully static against musl
# (cmake/linux-static.cmake; Debian package musl-tools), in
# build/static/control/mossvik-sfx.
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
# The presets are read from the source folder.
cd "$root"
configure() { cmake --preset "$1" >/dev/null; }
build() { cmake --build --preset "$1" -j "$jobs"; }
build_static() { configure static && build static; }
for what in "$@"; do
  case $what in
    native)
      configure native && build native
      if command -v musl-gcc >/dev/null 2>&1; then build_static; fi ;;
    programs)
      configure native && build programs
      if command -v musl-gcc >/dev/null 2>&1; then build_static; fi ;;
    static)
      build_static ;;
    windows)
      configure windows && build windows && build windows-helpers ;;
    asan)
      configure asan && build asan ;;
    fuzz)
      configure fuzz && build fuzz ;;
    *) echo "unknown configuration: $what" >&2; exit 2 ;;
  esac
done
