#!/usr/bin/env python3
"""Counts the #include lines of our own code between folders: for each pair
of layers of docs/architecture.md's layers block (the folder that includes,
the folder of the header), how many `#include "folder/file.h"` lines run
that way. Tests, fuzzers and benchmarks are left out, as check-layers
leaves them out. The layers are read from this script's own checkout, so
two trees (say, an older commit unpacked with git archive) are counted
alike.

Usage: include-counts.py [SOURCE_ROOT]
"""
import importlib.util
import sys
from collections import Counter
from pathlib import Path

HERE = Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("check_layers", HERE / "check-layers.py")
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent
    arrows = check_layers.read_arrows()  # this checkout's block
    layers = set(arrows)
    for targets in arrows.values():
        layers |= targets
    counts = Counter()
    for file in sorted(root.rglob("*")):
        if file.suffix not in check_layers.CODE_SUFFIXES or not file.is_file():
            continue
        rel = file.relative_to(root).as_posix()
        if rel.split("/", 1)[0] in check_layers.NOT_LAYERS:
            continue
        source = check_layers.layer_of(rel, layers)
        for included in check_layers.INCLUDE.findall(file.read_text(errors="replace")):
            target = check_layers.layer_of(included, layers) if "/" in included else None
            if source and target and target != source:
                counts[(source, target)] += 1
    for (source, target), n in sorted(counts.items()):
        print(f"{source:15} -> {target:15} {n:4}")
    print(f"{'all':15} -> {'all':15} {sum(counts.values()):4}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
