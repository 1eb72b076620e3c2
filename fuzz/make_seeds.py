#!/usr/bin/env python3
"""Seed inputs for three fuzz targets, taken from what the tests already use.

  make_seeds.py PACKER OUT      PACKER: build/native/tools/mossvik (or the fuzz build's)

writes OUT/fuzz_script/, OUT/fuzz_linux_command_line/ and
OUT/fuzz_extract_sandbox/, one file per seed (seed-<sha1 prefix>, the
archives seed-tree<N>-<packing>):

- fuzz_script: every installer script the tests hand to the module: string
  literals of the unit tests (C++, adjacent literals joined) and of the
  Python end-to-end and Wine tests (f-string fields become "x") that hold a
  line starting with a script keyword, and examples/script.txt.
- fuzz_linux_command_line: the argument lists of the unit test of the
  module's options and every list of words in the Python tests that holds
  an option ("-..."), the words joined by zero bytes as the target splits them.
- fuzz_extract_sandbox: small trees with symbolic links before, between and
  after files and folders (links inside, outside, absolute, dangling), packed
  by the packer stored, at the default level, fast, best and solid (in one
  and in two groups).

The seeds are copied into fuzz/corpus/<target>/ and then kept only where they
add coverage (scripts/fuzz.sh --long merges the kept corpus).
"""
import ast
import hashlib
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYWORDS = ("Path", "Silent", "Overwrite", "Text", "Title", "License", "TempMode", "Presetup", "Setup",
            "Shortcut", "Delete", "SavePath", "ExtSign")
KEYWORD_LINE = re.compile(r"(^|\n)\s*(" + "|".join(KEYWORDS) + r")\b", re.IGNORECASE)

# A C++ string literal, and a run of them separated by white space only.
CPP_LITERAL = r'"(?:[^"\\\n]|\\.)*"'
CPP_RUN = re.compile(CPP_LITERAL + r"(?:\s*" + CPP_LITERAL + r")*")


def cpp_unescape(body):
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12, "v": 11}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif n in "01234567" and n != "0" or (n == "0" and i + 2 < len(body) and body[i + 2] in "01234567"):
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out.append(simple.get(n, ord(n)))
            i += 2
    return bytes(out)


def cpp_strings(path):
    text = open(path, encoding="utf-8").read()
    for run in CPP_RUN.finditer(text):
        yield b"".join(cpp_unescape(m[1:-1]) for m in re.findall(CPP_LITERAL, run.group(0)))


def cpp_argument_lists(path):
    """The {"a", "b"} lists of string literals (the rows' argument lists)."""
    text = open(path, encoding="utf-8").read()
    for m in re.finditer(r"\{\{((?:\s*" + CPP_LITERAL + r"\s*,?)*)\}", text):
        yield [cpp_unescape(s[1:-1]) for s in re.findall(CPP_LITERAL, m.group(1))]


def py_text(node):
    """A str constant, or an f-string with every field as "x"; else None."""
    if isinstance(node, ast.Constant) and isinstance(node.value, str):
        return node.value
    if isinstance(node, ast.JoinedStr):
        parts = []
        for v in node.values:
            if isinstance(v, ast.Constant):
                parts.append(str(v.value))
            else:
                parts.append("x")
        return "".join(parts)
    return None


def py_tree(path):
    return ast.parse(open(path, encoding="utf-8").read(), path)


def py_strings(path):
    for node in ast.walk(py_tree(path)):
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Add):
            # "Path=a\n" + "Text\n" ... joined where both sides are texts
            left, right = py_text(node.left), py_text(node.right)
            if left is not None and right is not None:
                yield left + right
        s = py_text(node)
        if s is not None:
            yield s


def py_argument_lists(path):
    for node in ast.walk(py_tree(path)):
        if not isinstance(node, (ast.List, ast.Tuple)):
            continue
        words = [w for w in (py_text(e) for e in node.elts) if w is not None]
        if words and any(w.startswith("-") and len(w) > 1 for w in words) and all(len(w) < 300 for w in words):
            yield [w.encode("utf-8") for w in words]


def write_seed(folder, data, seen, name=None):
    if data in seen or len(data) > 65536:
        return
    seen.add(data)
    name = name or "seed-" + hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def test_files(*patterns):
    out = []
    for folder, suffix in patterns:
        base = os.path.join(ROOT, folder)
        for name in sorted(os.listdir(base)):
            if name.endswith(suffix):
                out.append(os.path.join(base, name))
    return out


def script_seeds(folder):
    seen = set()
    sources = test_files(("tests/unit/control", ".cpp"))
    for path in sources:
        for s in cpp_strings(path):
            if KEYWORD_LINE.search(s.decode("latin-1")):
                write_seed(folder, s, seen)
    for path in test_files(("tests/e2e", ".py"), ("tests/wine", ".py")):
        for s in py_strings(path):
            if KEYWORD_LINE.search(s) and ("=" in s or "\n" in s):
                write_seed(folder, s.encode("utf-8"), seen)
    write_seed(folder, open(os.path.join(ROOT, "examples/script.txt"), "rb").read(), seen)
    return len(seen)


def command_line_seeds(folder):
    seen = set()
    for args in cpp_argument_lists(os.path.join(ROOT, "tests/unit/control/linux_options_test.cpp")):
        write_seed(folder, b"\0".join(args), seen)
    for path in test_files(("tests/e2e", ".py")):
        for args in py_argument_lists(path):
            write_seed(folder, b"\0".join(args), seen)
    return len(seen)


# Trees as (kind, name, content): f a file, d a folder, l a link.
TREES = [
    # the link first, then the file of the same folder
    [("d", "d", ""), ("l", "d/a-link", "target"), ("f", "d/b.txt", "".join(f"{i}\n" for i in range(1, 51)))],
    # links among files in every order, inside, outside, absolute and dangling
    [("f", "a.txt", "alpha " * 40), ("l", "b-in", "a.txt"), ("f", "c.bin", "\x00\x01\x02\xe8" * 300),
     ("l", "d-out", "../outside/file"), ("d", "e", ""), ("l", "e/f-up", "../a.txt"), ("f", "e/g.txt", "gamma\n" * 90),
     ("l", "h-abs", "/etc/hostname"), ("l", "i-dangling", "missing"), ("f", "j.exe", "MZ" + "\x90" * 700)],
    # a link to a folder, then files below the folder, and a link to a link
    [("d", "lib", ""), ("f", "lib/x.so.1", "\x7fELF" + "\xe8\x00\x00\x00\x00" * 200), ("l", "lib/x.so", "x.so.1"),
     ("l", "lib/y.so", "x.so"), ("l", "link-to-lib", "lib"), ("f", "readme", "read me\n" * 30)],
]
PACKINGS = {"store": ["--store"], "default": [], "fast": ["--fast"], "best": ["--best"], "solid": ["--solid"],
            "solid-groups": ["--solid", "--solid-groups", "2"]}


def archive_seeds(folder, packer):
    seen = set()
    with tempfile.TemporaryDirectory() as tmp:
        for t, tree in enumerate(TREES):
            top = os.path.join(tmp, f"tree{t}")
            os.mkdir(top)
            for kind, name, content in tree:
                path = os.path.join(top, name)
                if kind == "d":
                    os.mkdir(path)
                elif kind == "l":
                    os.symlink(content, path)
                else:
                    with open(path, "wb") as f:
                        f.write(content.encode("latin-1"))
            for packing, options in PACKINGS.items():
                archive = os.path.join(tmp, f"tree{t}-{packing}.ulv")
                subprocess.run([packer, "create", "-q", "-j", "1", *options, archive, "-C", top, "."], check=True)
                write_seed(folder, open(archive, "rb").read(), seen, f"seed-tree{t}-{packing}")
    return len(seen)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    packer, out = sys.argv[1], sys.argv[2]
    counts = {}
    for target, make in (("fuzz_script", script_seeds), ("fuzz_linux_command_line", command_line_seeds),
                         ("fuzz_extract_sandbox", lambda f: archive_seeds(f, packer))):
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        counts[target] = make(folder)
    for target, n in counts.items():
        print(f"{target}: {n} seeds")


if __name__ == "__main__":
    main()
