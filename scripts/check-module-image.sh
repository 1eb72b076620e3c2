#!/bin/sh
# The shipped modules (the Linux development build, the static Linux module
# when it is built, the Windows module):
# - none may contain the archive signature (even its first six bytes) or the
#   translation-table marker as a contiguous byte string: the module would
#   find itself instead of the appended archive; none may grow beyond
#   327,680 bytes (320 KiB, 37 % below the 524,272 at which the archive must
#   start at the latest: a module must stay far below that; this cap says so
#   early);
# - each finds its archive only when it starts within 524,272 bytes. The
#   sanitizer build alone looks further (MV_ARCHIVE_SEARCH_LIMIT): no compile
#   line of a shipped build may carry that setting or a sanitizer, and each
#   Linux module, padded with zeros, extracts an archive that starts at
#   offset 524,272 and finds none at 524,273.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
python3 - "$root" <<'PY'
import glob
import os
import shutil
import subprocess
import sys
import tempfile

root = sys.argv[1]
build = os.path.join(root, "build")
modules = [("native", os.path.join(build, "native", "control", "mossvik-sfx"), True),
           ("static", os.path.join(build, "static", "control", "mossvik-sfx"), False),
           ("windows", os.path.join(build, "windows", "control", "mossvik-sfx.exe"), True)]
sig = bytes([0x55, 0x6C, 0x76, 0x21, 0x1A, 0x07])
marker = b"***" + b"messages" + b"**"
limit = 524272
bad = 0


def fail(text):
    global bad
    print(text)
    bad = 1


present = []
for name, path, required in modules:
    if not os.path.exists(path):
        if required:
            fail(f"{path}: missing")
        else:
            print(f"{path}: not built (scripts/build.sh static)")
        continue
    present.append((name, path))
    data = open(path, "rb").read()
    for what, needle in (("signature", sig), ("translation marker", marker)):
        at = data.find(needle)
        if at >= 0:
            fail(f"{path}: contains the {what} at offset {at}")
    # The archive is searched for only up to offset 524,272, so a module must
    # stay far below that: half of it is the hard limit here.
    print(f"{path}: {len(data)} bytes")
    if len(data) > 327680:
        fail(f"{path}: larger than 327,680 bytes")

# The compile lines of every shipped build (CMake's Makefiles keep them in
# flags.make): none widens the search or builds with a sanitizer.
for name, path in present:
    flags = glob.glob(os.path.join(build, name, "**", "flags.make"), recursive=True)
    if not flags:
        fail(f"build/{name}: no compile lines found (flags.make) to check the archive search")
    for setting in ("MV_ARCHIVE_SEARCH_LIMIT", "-fsanitize=address", "-fsanitize=thread"):
        hits = [f for f in flags if setting in open(f).read()]
        if hits:
            fail(f"build/{name}: compiled with {setting} ({len(hits)} targets, "
                 f"{os.path.relpath(hits[0], root)} among them)")

# The Linux modules at the boundary, with a one-file archive of the packer.
packer = os.path.join(build, "native", "tools", "mossvik")
if not os.path.exists(packer):
    fail(f"{packer}: missing (scripts/build.sh native)")
    sys.exit(bad)
work = tempfile.mkdtemp(prefix="mv-image-")
try:
    src = os.path.join(work, "src")
    os.mkdir(src)
    content = b"found at the boundary\n"
    with open(os.path.join(src, "probe.txt"), "wb") as f:
        f.write(content)
    archive = os.path.join(work, "probe.ulv")
    subprocess.run([packer, "create", "-q", archive, src + "/"], check=True, stdout=subprocess.DEVNULL)
    tail = open(archive, "rb").read()
    for name, path in present:
        if name == "windows":
            continue  # its build is checked above; Wine runs it in the tests
        image = open(path, "rb").read()
        if len(image) > limit:
            continue  # reported above as too large
        before = bad
        bad = 0
        for offset, found in ((limit, True), (limit + 1, False)):
            sfx = os.path.join(work, f"{name}-{offset}")
            with open(sfx, "wb") as f:
                f.write(image + bytes(offset - len(image)) + tail)
            os.chmod(sfx, 0o755)
            dest = os.path.join(work, f"dest-{name}-{offset}")
            os.mkdir(dest)
            p = subprocess.run([sfx, "-s"], cwd=dest, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               env=dict(os.environ, NO_COLOR="1"), timeout=60)
            out = os.path.join(dest, "probe.txt")
            got = open(out, "rb").read() if os.path.exists(out) else None
            if found and (p.returncode != 0 or got != content):
                fail(f"{path}: does not extract an archive that starts at offset {offset} "
                     f"(code {p.returncode}): {p.stdout.decode(errors='replace')}")
            if not found and (p.returncode != 1 or got is not None):
                fail(f"{path}: finds an archive that starts at offset {offset} (code {p.returncode})")
        if not bad:
            print(f"{path}: finds the archive at offset {limit}, not at {limit + 1}")
        bad = bad or before
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(bad)
PY
