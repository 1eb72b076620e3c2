#!/bin/sh
# Neither built module may contain the archive signature (even its first six
# bytes) or the translation-table marker as a contiguous byte string: the
# module would find itself instead of the appended archive.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
python3 - "$root/build/native/control/mossvik-sfx" "$root/build/windows/control/mossvik-sfx.exe" <<'PY'
import sys
sig = bytes([0x55, 0x6C, 0x76, 0x21, 0x1A, 0x07])
marker = b"***" + b"messages" + b"**"
bad = 0
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    for what, needle in (("signature", sig), ("translation marker", marker)):
        at = data.find(needle)
        if at >= 0:
            print(f"{path}: contains the {what} at offset {at}")
            bad = 1
    # The archive is searched for only up to offset 524,272, so a module must
    # stay far below that: half of it is the hard limit here.
    print(f"{path}: {len(data)} bytes")
    if len(data) > 262144:
        print(f"{path}: larger than 262,144 bytes")
        bad = 1
sys.exit(bad)
PY
