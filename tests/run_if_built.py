#!/usr/bin/env python3
"""Runs a test only where the build it needs exists: a plain checkout has no
cross build and no static module, and a test of those can neither pass nor
fail there. Exits 77 (ctest's SKIP_RETURN_CODE for these tests) with the
reason when a needed file is missing; otherwise runs the command and returns
its exit code.

Usage: run_if_built.py NEEDED_FILE HOW_TO_BUILD -- COMMAND...
"""
import os
import subprocess
import sys

SKIP = 77


def main(argv):
    if len(argv) < 4 or argv[2] != "--":
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    needed, how, command = argv[0], argv[1], argv[3:]
    if not os.path.isfile(needed):
        print(f"skipped: {needed} is not built ({how})")
        return SKIP
    return subprocess.call(command)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
