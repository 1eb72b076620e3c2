#!/usr/bin/env python3
"""Writes the module's manifest (resource 1 of type 24) from
resources/module.manifest, the source with its comments and layout, in the
compact form the module carries: comments dropped, the layout between and
inside tags reduced to single spaces. Windows reads the same elements and
attributes from either. Usage: make_manifest.py SOURCE OUTPUT"""
import re
import sys


def compact(text):
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r">\s+<", "><", text.strip())
    return re.sub(r"\s+", " ", text)


def main(source, output):
    with open(source, encoding="utf-8") as f:
        text = compact(f.read())
    with open(output, "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
