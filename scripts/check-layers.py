#!/usr/bin/env python3
"""Holds the code to the layers: every #include "folder/file.h" of our own
code must follow an arrow that docs/architecture.md allows, no backend may
include another system's backend, and the portable layers (the module's,
the packer's and its command line's) include no OS header: only the
backends under platform/ and ui/ do.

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
# (The C and C++ standard headers are everyone's.)
OS_HEADERS = re.compile(r"#include\s*<(windows\.h|win[a-z0-9]*\.h|shlobj\.h|shellapi\.h|shlwapi\.h|objbase\.h|"
                        r"ole2\.h|commctrl\.h|commdlg\.h|unistd\.h|fcntl\.h|termios\.h|dirent\.h|pthread\.h|"
                        r"dlfcn\.h|pwd\.h|grp\.h|strings\.h|fnmatch\.h|sched\.h|glob\.h|spawn\.h|poll\.h|"
                        r"sys/[^>]+|linux/[^>]+|mach/[^>]+)>")
PORTABLE = ("control", "extract", "archive", "unpack", "crypt", "common", "platform", "ui", "pack", "tools")
# The backends of each system, by folder. A file of one system's backend may
# include the portable layers and its own system's backends, never another
# system's (platform/win32 and platform/posix, ui/win32 and ui/console, the
# flow's control/win32 and control/posix are apart).
BACKENDS = {
    "win32": ("platform/win32", "ui/win32", "control/win32"),
    "posix": ("platform/posix", "ui/console", "control/posix"),
}
# Files of a portable layer that still call the OS, each with what takes the
# calls away. A listed file that no longer includes an OS header is itself a
# fault, so the list cannot outlive its entries.
STILL_CALLING_THE_OS = {
    "tools/mossvik/password_source.cpp": "opens /dev/tty and a password file and reads them by descriptor; "
                                         "its terminal reading is moving below the packer and ui/console",
}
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


SUBSYSTEM = re.compile(r"mv_subsystem\(\s*(\w+)([^)]*)\)", re.S)
LINK = re.compile(r"target_link_libraries\(\s*([\w-]+)([^)]*)\)", re.S)


def link_faults(arrows, layers):
    """The link fence: each library of ours (mv_subsystem, folder by folder)
    and each program built in a layer folder links only libraries of layers
    its arrows reach, or the backend of an interface they reach (the module's
    flow links the UI backend it talks to through ui/)."""
    lists = sorted(p for p in ROOT.rglob("CMakeLists.txt")
                   if p.relative_to(ROOT).parts[0] not in NOT_LAYERS)
    folders = {}  # library -> the layer folders that build it
    texts = {}
    for p in lists:
        rel = p.parent.relative_to(ROOT).as_posix()
        texts[rel] = p.read_text()
        for m in SUBSYSTEM.finditer(texts[rel]):
            folders.setdefault(m.group(1), set()).add(rel)
    module_libs = re.search(r"set\(MV_MODULE_LIBS\s+(\w+)", "".join(texts.values()))
    faults = []

    def check(rel, what, deps):
        source = layer_of(rel, layers)
        if source is None:
            return
        for dep in deps:
            if dep == "${MV_MODULE_LIBS}" and module_libs:
                dep = module_libs.group(1)
            for folder in sorted(folders.get(dep, ())):
                target = layer_of(folder, layers)
                interface = target.rsplit("/", 1)[0] if target and system_of(target) else None
                if target == source or target in arrows.get(source, set()) or \
                        (interface and interface in arrows.get(source, set())):
                    continue
                faults.append(f"{rel}/CMakeLists.txt: {what} links {dep} ({source} -> {target} is not an allowed arrow)")

    for rel, text in texts.items():
        for m in SUBSYSTEM.finditer(text):
            args = m.group(2).split()
            deps = []
            if "DEPS" in args:
                for a in args[args.index("DEPS") + 1:]:
                    if a in ("EXTRA_DIRS", "LIBS"):
                        break
                    deps.append(a)
            check(rel, m.group(1), deps)
        for m in LINK.finditer(text):
            check(rel, m.group(1), [a for a in m.group(2).split() if a.startswith("mv_") or a == "${MV_MODULE_LIBS}"])
    return faults


def system_of(path):
    """The system whose backend holds path, or None for portable code."""
    for system, folders in BACKENDS.items():
        for folder in folders:
            if path == folder or path.startswith(folder + "/"):
                return system
    return None


def main():
    arrows = read_arrows()
    layers = set(arrows)
    for targets in arrows.values():
        layers |= targets
    faults = []
    # The block itself may not let one system's backend reach another's.
    for source, targets in sorted(arrows.items()):
        for target in sorted(targets):
            a, b = system_of(source), system_of(target)
            if a and b and a != b:
                faults.append(f"docs/architecture.md: the arrow {source} -> {target} joins two systems' backends")
    faults += link_faults(arrows, layers)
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
            own, other = system_of(rel), system_of(included)
            if own and other and own != other:
                faults.append(f"{rel}: includes {included}, a backend of another system")
        if source in PORTABLE:
            headers = OS_HEADERS.findall(text)
            if rel in STILL_CALLING_THE_OS:
                if not headers:
                    faults.append(f"{rel}: calls the OS no longer; take it out of STILL_CALLING_THE_OS")
                continue
            for header in headers:
                faults.append(f"{rel}: includes <{header}> above the OS seam")
    for rel in sorted(STILL_CALLING_THE_OS):
        if not (ROOT / rel).is_file():
            faults.append(f"{rel}: is gone; take it out of STILL_CALLING_THE_OS")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} fault(s) break the layers")
        return 1
    print(f"check-layers: every include follows the layers ({len(arrows)} layers)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
