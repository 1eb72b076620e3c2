"""A real tree of this machine (/usr/share/doc: thousands of text, compressed
and HTML files, links to files and folders, links out of the tree) packed by
mossvik with the Windows module and installed silently under Wine: every
file's bytes and time, and every folder, must come back.

What Windows has no place for is left aside: Unix modes, and links. The
Windows module writes an entry that a Unix host stored as a link as the
format describes it, a file whose content is the link's target, and that is
what is compared. Names Windows would take for one another (they differ only
in letter case) or repair are left out of the pack, each by its whole name."""
import os
import posixpath
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import test_real_trees as real  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
# MV_WINE_REAL_TREE: another tree (e.g. /usr/include, for a longer run).
TREE = os.environ.get("MV_WINE_REAL_TREE", "/usr/share/doc")
# Characters a Windows name cannot hold, a name ending in a dot or a space,
# and the device names.
REPAIRED = re.compile(r'[<>:"|?*\\\x00-\x1f]|[. ]$')
DEVICE = re.compile(r"^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$", re.IGNORECASE)


def windows_troubles(root):
    """Relative paths of the names that would not come back as they are on
    Windows: those that differ from another in their folder only in letter
    case, and those Windows repairs or refuses."""
    out = []
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root)
        names = dirs + files
        folded = {}
        for n in names:
            folded.setdefault(n.lower(), []).append(n)
        for n in names:
            if len(folded[n.lower()]) > 1 or REPAIRED.search(n) or DEVICE.match(n) or not n.isascii():
                out.append(n if rel == "." else posixpath.join(rel, n))
        dirs[:] = [d for d in dirs if (d if rel == "." else posixpath.join(rel, d)) not in out]
    return sorted(out)


def left_out(path, troubles):
    return any(path == t or path.startswith(t + "/") for t in troubles)


def differences(expected, got, root):
    """What the install got wrong, one line each: a folder is a folder (its
    time is not compared: on Windows making a file inside a folder moves the
    folder's time, and the module sets it before its contents); a file has
    its bytes and its modification time at the format's 100 ns; a link of the
    Unix host is a file holding its target, with the link's time."""
    lines = []
    for path in sorted(set(expected) | set(got)):
        want, have = expected.get(path), got.get(path)
        if have is None or want is None:
            lines.append(f"{path}: {'missing' if have is None else 'not in the tree'}")
            continue
        if want[0] == "d":
            if have[0] != "d":
                lines.append(f"{path}: a {have[0]} instead of a folder")
            continue
        if have[0] != "f":
            lines.append(f"{path}: a {have[0]} instead of a file")
            continue
        if want[0] == "f" and (have[3], have[4]) != (want[3], want[4]):
            lines.append(f"{path}: {have[3]} bytes, not the {want[3]} of the tree (or other bytes)")
        if want[0] == "l":
            with open(os.path.join(root, path), "rb") as f:
                held = f.read()
            if held != os.fsencode(want[4]):
                lines.append(f"{path}: holds {held[:80]!r}, not the link's target {want[4]!r}")
        if have[2] // 100 != real.stored_time(want[2]):
            lines.append(f"{path}: time {have[2]} instead of {real.stored_time(want[2]) * 100}")
    return lines


class RealTreeOnWindows(winelib.WineTestCase):
    def test_doc_tree_installs_whole(self):
        if not os.path.isdir(TREE):
            self.skipTest(f"{TREE} is not on this machine")
        troubles = windows_troubles(TREE)
        work = self.make_folder("doc")
        excludes = work / "excludes"
        excludes.write_text("".join(real.pattern_escaped(t) + "\n" for t in troubles))
        env = dict(self.session.env, TZ=real.TIME_ZONE)
        sfx = work / "setup.exe"
        for _ in range(2):
            before = real.stamps(TREE)
            held = {p: v for p, v in real.contents(TREE).items() if not left_out(p, troubles)}
            p = subprocess.run([sfxlib.PACKER, "sfx", "-q", "--module", str(WIN_MODULE), "--exclude-from",
                                str(excludes), str(sfx), "-C", TREE, "."], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(p.returncode, 0, p.stdout.decode())
            if real.stamps(TREE) == before:
                break
        else:
            self.skipTest(f"{TREE} changed while it was packed, twice")
        self.assertGreater(len(held), 2000)
        self.assertTrue(any(v[0] == "l" for v in held.values()))

        dest = work / "dest"
        dest.mkdir()
        log = work / "install.log"
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
        process = self.session.spawn(sfx, ["-s"], cwd=dest, env=env)
        self.addCleanup(winelib.reap, process)
        code, _ = self.session.finish(process, timeout=900)
        lines = winelib.log_lines(log, "cp1252", "\\")
        self.assertEqual(code, 0, [line for line in lines if line.startswith("E ")][:20])
        self.assertEqual(differences(held, real.contents(str(dest)), str(dest))[:40], [])
        # One line per entry, each named as the tree has it.
        shown = {line[len("I Extracting "):] for line in lines if line.startswith("I Extracting ")}
        self.assertEqual(sorted(set(held) ^ shown)[:20], [])
        shutil.rmtree(dest)


if __name__ == "__main__":
    unittest.main()
