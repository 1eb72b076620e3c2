#!/bin/sh
# The test command: installs what is needed, builds every configuration and
# runs every test (unit, end-to-end, the Windows module under Wine), then the
# unit and end-to-end tests once more against the module, the packer and the
# tests built with AddressSanitizer and UBSan (build/asan), and a short run of
# each fuzzer. The README's demo runs after the native tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh" native windows fuzz
"$root/scripts/check-module-image.sh"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$root/build/native" --output-on-failure -j "$jobs"
# The README's demo, as a user runs it: it must install and exit 0.
"$root/scripts/demo.sh" >/dev/null
"$root/scripts/build.sh" asan
ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"
"$root/scripts/fuzz.sh" "${MV_FUZZ_SECONDS:-20}"
