#!/usr/bin/env python3
"""Holds the code to the layers: every #include "folder/file.h" of our own
code must follow an arrow that docs/architecture.md allows, no backend may
include another backend, and the module's portable layers include no OS
header (only the backends under platform/ and ui/ do).

The allowed arrows are written once, in the fenced block marked `layers` in
docs/architecture.md (one line a folder: "from: to to ..."); this script reads
them from there, so the document and the check cannot disagree. Exits 1 with
one line per broken rule, 0 when the code keeps the layers.

Usage: check-layers.py [SOURCE_ROOT]
"""
import re
import sys
from pathlib import Path

ROOT = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1])
CODE_SUFFIXES = {".h", ".cpp"}
# Folders that are not layers: tests, fuzzers and benchmarks may include any
# layer they exercise.
NOT_LAYERS = ("tests", "fuzz", "bench", "build", "examples", "docs", "scripts", "cmake", "man")
# Headers of the operating system; the portable layers never include them.
OS_HEADERS = re.compile(r"#include\s*<(windows\.h|winbase\.h|shlobj\.h|objbase\.h|unistd\.h|fcntl\.h|"
                        r"termios\.h|dirent\.h|pthread\.h|dlfcn\.h|pwd\.h|sys/[^>]+)>")
PORTABLE = ("control", "extract", "archive", "unpack", "crypt", "common", "platform", "ui")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_arrows():
    text = (ROOT / "docs" / "architecture.md").read_text()
    block = re.search(r"```layers\n(.*?)```", text, re.S)
    if not block:
        sys.exit("check-layers: docs/architecture.md has no ```layers block")
    arrows = {}
    for line in block.group(1).splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        source, _, targets = line.partition(":")
        arrows[source.strip()] = set(targets.split())
    return arrows


def layer_of(path, layers):
    """The longest layer folder that holds path (a relative POSIX path)."""
    best = None
    for layer in layers:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def main():
    arrows = read_arrows()
    layers = set(arrows)
    for targets in arrows.values():
        layers |= targets
    faults = []
    for file in sorted(ROOT.rglob("*")):
        if file.suffix not in CODE_SUFFIXES or not file.is_file():
            continue
        rel = file.relative_to(ROOT).as_posix()
        if rel.split("/", 1)[0] in NOT_LAYERS:
            continue
        source = layer_of(rel, layers)
        if source is None:
            faults.append(f"{rel}: in no layer of docs/architecture.md")
            continue
        text = file.read_text(errors="replace")
        for included in INCLUDE.findall(text):
            if "/" not in included:
                continue  # a header beside the file
            target = layer_of(included, layers)
            if target is None:
                faults.append(f"{rel}: includes {included}, which is in no layer")
            elif target != source and target not in arrows.get(source, set()):
                faults.append(f"{rel}: includes {included} ({source} -> {target} is not an allowed arrow)")
        if source in PORTABLE:
            for header in OS_HEADERS.findall(text):
                faults.append(f"{rel}: includes <{header}> above the OS seam")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} include(s) break the layers")
        return 1
    print(f"check-layers: every include follows the layers ({len(arrows)} layers)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
