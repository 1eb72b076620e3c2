"""Real trees of this machine, packed by mossvik and installed by the shipped
(static) Linux module: /usr/include, /usr/share/doc, a Python standard
library and this checkout's tracked files, with the links they hold (links to
folders, links out of the tree, absolute links). Every file's bytes, every
mode, link target, folder and time must come back, and `mossvik list`, `test`
and `extract` must agree with the install.

The trees are read where they are, never copied into the repository. A tree
this machine lacks is skipped with its reason. The default run spreads the
packer's settings over the trees (a few minutes at most); MV_REAL_TREES=full
runs every tree at every setting."""
import calendar
import glob
import hashlib
import json
import os
import posixpath
import shutil
import stat
import re
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

FULL = os.environ.get("MV_REAL_TREES") == "full"
PASSWORD_VARIABLE = "MV_REAL_TREES_PASSWORD"
PASSWORD = "real trees, real password 7"
# A umask that takes bits from what these trees hold (644 and 755 become 640
# and 750), so the install shows that it applies the umask.
UMASK = 0o027
# The format keeps a local time without its zone; packing and installing in
# one zone without summer time makes every stored second unambiguous.
TIME_ZONE = "UTC"
# Times before 1980 cannot be held as a DOS time: the packer stores
# 1980-01-01 00:00:00 for them.
FIRST_TIME = calendar.timegm((1980, 1, 1, 0, 0, 0))

# The shipped module installs; in the sanitizer build its own module does,
# so that a fault in the extraction path is caught where it happens (there
# the runs whose time goes to key derivation and the best level's packing
# are left to the shipped build).
MODULE = sfxlib.MODULE if sfxlib.SANITIZED else sfxlib.STATIC_MODULE
# Volumes of 1 MiB; where the module is large (the sanitizer build's), the
# first volume, which holds it, gets 1 MiB and more beyond it.
MODULE_SIZE = os.path.getsize(MODULE) if os.path.exists(MODULE) else 0
VOLUME_MIB = 1 if MODULE_SIZE < 1 << 19 else (MODULE_SIZE >> 20) + 2

SETTINGS = {
    "default": [],                      # and one thread per core
    "fast": ["--fast"],
    "best-solid": ["--best", "--solid"],
    "store": ["--store"],
    "one-thread": ["-j", "1"],
    "encrypted": ["--password-env", PASSWORD_VARIABLE, "--encrypt-headers"],
    "split": ["--volume-size", f"{VOLUME_MIB}M"],
}
# (tree, settings combined in one run): every setting at least once.
LEAN_RUNS = [
    ("include", ["default"]),
    ("doc", ["fast", "one-thread"]),
    ("python", ["best-solid"]),
    ("checkout", ["store", "split"]),
    ("python", ["encrypted"]),          # a key for every entry: the smallest tree with links
]


# ---- The trees ------------------------------------------------------------------

class Tree:
    """A folder to pack: `operands` relative to `root`, and the relative paths
    that belong to it (None: everything below root)."""

    def __init__(self, root, operands=(".",), members=None, excludes=()):
        self.root = root
        self.operands = list(operands)
        self.members = members
        self.excludes = list(excludes)


def system_tree(path):
    def make():
        if not os.path.isdir(path):
            raise unittest.SkipTest(f"{path} is not on this machine")
        return Tree(path)
    return make


def python_tree():
    candidates = ["/usr/lib/python3.11"] + sorted(glob.glob("/usr/lib/python3.[0-9]*"), reverse=True)
    for path in candidates:
        if os.path.isfile(os.path.join(path, "os.py")):
            return Tree(path)
    raise unittest.SkipTest("no Python standard library under /usr/lib/python3.*")


def pattern_escaped(name):
    """A name as an exclude pattern that matches only itself."""
    return "".join(f"[{c}]" if c in "*?[]" else c for c in name)


def checkout_tree():
    """The tracked files of this checkout, with their folders. The top-level
    names are the operands (a folder operand keeps its name, so the folders
    are stored with their modes and times); what git does not track inside
    them (built files, caches) is excluded by its whole name."""
    root = os.path.realpath(sfxlib.SOURCE)
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        raise unittest.SkipTest(f"{root} is not a git checkout")
    files = [f for f in os.fsdecode(listed).split("\0") if f and os.path.lexists(os.path.join(root, f))]
    members = set(files)
    for f in files:
        parent = posixpath.dirname(f)
        while parent:
            members.add(parent)
            parent = posixpath.dirname(parent)
    operands = sorted({f.split("/")[0] for f in files})
    excludes = []
    for top in operands:
        if not os.path.isdir(os.path.join(root, top)) or os.path.islink(os.path.join(root, top)):
            continue
        for base, dirs, names in os.walk(os.path.join(root, top)):
            rel = os.path.relpath(base, root)
            for n in sorted(dirs + names):
                if posixpath.join(rel, n) not in members:
                    excludes.append(pattern_escaped(posixpath.join(rel, n)))
            dirs[:] = [d for d in dirs if posixpath.join(rel, d) in members]
    return Tree(root, operands, members, excludes)


TREES = {
    "include": system_tree("/usr/include"),
    "doc": system_tree("/usr/share/doc"),
    "python": python_tree,
    "checkout": checkout_tree,
}
FULL_RUNS = [(tree, [setting]) for tree in TREES for setting in SETTINGS]
if sfxlib.SANITIZED and not FULL:
    LEAN_RUNS = [(tree, settings) for tree, settings in LEAN_RUNS
                 if "encrypted" not in settings and "best-solid" not in settings]


# ---- What a tree holds ------------------------------------------------------------

def walk(root, members=None):
    """{relative path: lstat result} below root, links not followed."""
    out = {}
    pending = [""]
    while pending:
        rel = pending.pop()
        with os.scandir(os.path.join(root, rel) if rel else root) as it:
            for e in it:
                path = posixpath.join(rel, e.name) if rel else e.name
                if path == sfxlib.RECORD:  # the install's record, not part of the tree
                    continue
                if members is not None and path not in members:
                    continue
                st = e.stat(follow_symlinks=False)
                out[path] = st
                if stat.S_ISDIR(st.st_mode):
                    pending.append(path)
    return out


def stamps(root, members=None):
    """What changes when anything in the tree changes (ctime moves on every
    write), for telling whether the tree stood still while it was packed."""
    return {p: (s.st_mode, s.st_size, s.st_mtime_ns, s.st_ctime_ns, s.st_ino)
            for p, s in walk(root, members).items()}


def file_digest(path):
    """(sha-256, CRC-32) of a file's bytes."""
    h, crc = hashlib.sha256(), 0
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                return h.hexdigest(), crc
            h.update(block)
            crc = zlib.crc32(block, crc)


def contents(root, members=None):
    """{relative path: (kind, st_mode, mtime_ns, size, digest or link target, CRC-32)}:
    kind 'f' file, 'd' folder, 'l' link; anything else is 'other'."""
    out = {}
    for path, st in walk(root, members).items():
        full = os.path.join(root, path)
        if stat.S_ISREG(st.st_mode):
            digest, crc = file_digest(full)
            out[path] = ("f", st.st_mode, st.st_mtime_ns, st.st_size, digest, crc)
        elif stat.S_ISDIR(st.st_mode):
            out[path] = ("d", st.st_mode, st.st_mtime_ns, 0, None, 0)
        elif stat.S_ISLNK(st.st_mode):
            target = os.readlink(full)
            raw = os.fsencode(target)
            out[path] = ("l", st.st_mode, st.st_mtime_ns, len(raw), target, zlib.crc32(raw))
        else:
            out[path] = ("other", st.st_mode, st.st_mtime_ns, 0, None, 0)
    return out


def stored_time(mtime_ns):
    """A modification time as the format holds it: 100 ns units, and times
    before 1980 as 1980-01-01."""
    if mtime_ns < FIRST_TIME * 10**9:
        return FIRST_TIME * 10**7
    return mtime_ns // 100


def points_outside(link, target):
    """Whether a link's target, taken from the link's folder, names a place
    outside the tree (absolute, or climbing above its root)."""
    if target.startswith("/"):
        return True
    joined = posixpath.normpath(posixpath.join(posixpath.dirname(link), target))
    return joined == ".." or joined.startswith("../")


def installed_differences(expected, got):
    """What an install got wrong, one line each. The rules follow what the
    archive stores and what an install may give back:
    - files: the bytes; the permission bits less the umask, since the module
      creates files as any program run by that user would; setuid, setgid and
      sticky are never given, so an archive cannot hand them out;
    - folders: the same mode rule; folders get their times after their
      contents (deepest first), so their times are compared too;
    - times: the modification time only (the packer stores no other), at the
      format's 100 ns resolution;
    - links: the target, byte for byte, and the link's own time (as tar
      keeps it). A link has no permission bits of its own on Linux, so
      they are not compared;
    - owners are not stored, and hard links are stored as separate files:
      neither is compared."""
    lines = []
    for path in sorted(set(expected) | set(got)):
        want, have = expected.get(path), got.get(path)
        if have is None:
            lines.append(f"{path}: missing")
            continue
        if want is None:
            lines.append(f"{path}: not in the tree ({have[0]})")
            continue
        if want[0] != have[0]:
            lines.append(f"{path}: a {have[0]} instead of a {want[0]}")
            continue
        kind = want[0]
        if kind in ("f", "d"):
            mode = stat.S_IMODE(want[1]) & 0o777 & ~UMASK
            if stat.S_IMODE(have[1]) != mode:
                lines.append(f"{path}: mode {stat.S_IMODE(have[1]):o} instead of {mode:o}")
        if kind in ("f", "d", "l"):
            if have[2] // 100 != stored_time(want[2]):
                lines.append(f"{path}: time {have[2]} instead of {stored_time(want[2]) * 100}")
        if kind == "f" and (have[3], have[4]) != (want[3], want[4]):
            lines.append(f"{path}: {have[3]} bytes, not the {want[3]} of the tree (or other bytes)")
        if kind == "l" and have[4] != want[4]:
            lines.append(f"{path}: link to {have[4]!r} instead of {want[4]!r}")
    return lines


def listing_differences(expected, entries):
    """What `mossvik list --json` says differently from the tree: the stored
    mode is the whole st_mode (type and all permission bits, setuid too: the
    install leaves them out, the archive keeps them); a link's size and CRC
    are those of its target."""
    lines = []
    listed = {}
    for e in entries:
        name = e["name"][:-1] if e["folder"] else e["name"]
        if name in listed:
            lines.append(f"{name}: listed twice")
        listed[name] = e
    for path in sorted(set(expected) | set(listed)):
        want, e = expected.get(path), listed.get(path)
        if e is None or want is None:
            lines.append(f"{path}: {'not listed' if e is None else 'listed, not in the tree'}")
            continue
        seconds = stored_time(want[2]) // 10**7
        got = (e["folder"], e["attributes"], e["modified"], e["host"])
        wanted = (want[0] == "d", want[1], sfx_time(seconds), 3)
        if want[0] != "d":
            got += (e["size"], int(e["crc"], 16))
            wanted += (want[3], want[5])
        if got != wanted:
            lines.append(f"{path}: listed as {got}, the tree has {wanted}")
    return lines


def sfx_time(seconds):
    """A time as the listing shows it (the zone is UTC, see TIME_ZONE)."""
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


def counted(pattern, text):
    """The number (written with thousands commas or not) that a summary line gives."""
    found = re.search(pattern, text)
    return int(found.group(1).replace(",", "")) if found else None


# ---- The runs ---------------------------------------------------------------------

class RealTrees(unittest.TestCase):
    trees = {}      # name -> (Tree, contents, stamps) or the reason it is skipped

    def setUp(self):
        if not os.path.exists(MODULE):
            self.fail(f"{MODULE} is missing: scripts/build.sh static builds it")
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)
        self.env = dict(os.environ, TZ=TIME_ZONE, NO_COLOR="1")
        self.env[PASSWORD_VARIABLE] = PASSWORD

    def tree(self, name, again=False):
        """The tree and what it holds, read once per run of this file (again:
        read anew)."""
        if again or name not in self.trees:
            try:
                tree = TREES[name]()
                before = stamps(tree.root, tree.members)
                held = contents(tree.root, tree.members)
                others = [p for p, v in held.items() if v[0] == "other"]
                if others:
                    raise unittest.SkipTest(f"{tree.root} holds devices or pipes, which are not packed: {others[:3]}")
                self.trees[name] = (tree, held, before)
            except unittest.SkipTest as e:
                self.trees[name] = str(e)
            except PermissionError as e:
                self.trees[name] = f"cannot read the whole tree: {e}"
        found = self.trees[name]
        if isinstance(found, str):
            self.skipTest(found)
        return found

    def run_tool(self, args, cwd=None):
        p = subprocess.run(args, cwd=cwd, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=900, preexec_fn=lambda: os.umask(UMASK))
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def pack(self, name, options):
        """Packs the tree; returns (its contents, the volume paths). A tree that
        changed while it was packed (a package installed meanwhile) is read
        and packed again, once."""
        for again in (False, True):
            tree, held, before = self.tree(name, again)
            out = os.path.join(self.ws.root, "pack", "setup")
            shutil.rmtree(os.path.dirname(out), ignore_errors=True)
            os.makedirs(os.path.dirname(out))
            excludes = os.path.join(self.ws.root, "excludes")
            with open(excludes, "w") as f:
                f.write("".join(p + "\n" for p in tree.excludes))
            code, stdout, stderr = self.run_tool(
                [sfxlib.PACKER, "sfx", "-q", "--module", MODULE, *options,
                 "--exclude-from", excludes, out, "-C", tree.root, *tree.operands])
            self.assertEqual(code, 0, stderr)
            if stamps(tree.root, tree.members) == before:
                # A split run names its volumes; otherwise the one file is `out`.
                volumes = [line for line in stdout.splitlines() if line] or [out]
                self.assertTrue(all(os.path.isfile(v) for v in volumes), stdout)
                return held, volumes
        self.skipTest(f"{tree.root} changed while it was packed, twice")

    def password_options(self, options):
        return ["--password-env", PASSWORD_VARIABLE] if PASSWORD_VARIABLE in options else []

    def check_run(self, name, settings):
        options = [o for s in settings for o in SETTINGS[s]]
        held, volumes = self.pack(name, options)
        if "split" in settings:
            self.assertGreater(len(volumes), 1, "the split run made one volume only")
        first = volumes[0]
        password = self.password_options(options)
        files = sum(1 for v in held.values() if v[0] == "f")
        outside = sum(1 for p, v in held.items() if v[0] == "l" and points_outside(p, v[4]))
        outside_line = f"Links pointing outside the destination: {outside}"

        # The install, by the shipped module.
        code, stdout, stderr = self.run_tool([first, "-s", *password], cwd=self.ws.dest)
        lines = stderr.splitlines()
        self.assertEqual(code, 0, "\n".join(lines[-20:]))
        self.assertEqual(installed_differences(held, contents(self.ws.dest))[:40], [])
        self.assertEqual(counted(r"^([\d,]+) files, ", lines[-1]), files, lines[-3:])
        self.assertEqual(outside_line in lines, outside > 0, lines[-3:])

        # mossvik list: every entry, its size, time, mode and CRC (a link's of its target).
        code, stdout, stderr = self.run_tool([sfxlib.PACKER, "list", "--json", *password, first])
        self.assertEqual(code, 0, stderr)
        entries = [json.loads(line) for line in stdout.splitlines() if line.strip()]
        self.assertEqual(listing_differences(held, entries)[:40], [])

        # The module's own listing: every entry, and the target of each link
        # stored as it is, in clear (another link's target would have to be decoded).
        # A split set is listed by its own test below.
        if "split" not in settings:
            self.check_module_listing(first, password, held, entries)

        # mossvik test: every entry, nothing failed.
        code, stdout, stderr = self.run_tool([sfxlib.PACKER, "test", *password, first])
        self.assertEqual(code, 0, stderr)
        self.assertEqual(counted(r": ([\d,]+) entries tested, all OK", stdout + stderr), len(held), stdout + stderr)

        # mossvik extract: the same tree as the install.
        extracted = os.path.join(self.ws.root, "extracted")
        code, stdout, stderr = self.run_tool([sfxlib.PACKER, "extract", *password, first, "-C", extracted])
        self.assertEqual(code, 0, stderr)
        self.assertEqual(installed_differences(held, contents(extracted))[:40], [])
        said = stdout + stderr
        self.assertEqual(counted(r": ([\d,]+) entries extracted", said), len(held), said[-300:])
        self.assertEqual(outside_line in said, outside > 0, said[-300:])

    def check_module_listing(self, first, password, held, entries):
        code, stdout, stderr = self.run_tool([first, "--list", *password], cwd=self.ws.root)
        self.assertEqual(code, 0, stderr)
        listed = {line.split(None, 3)[3] for line in stdout.splitlines() if len(line.split(None, 3)) == 4}
        stored = {e["name"] for e in entries if e["method"] == "stored" and not e["encrypted"]}
        wanted = {p + "/" if v[0] == "d" else f"{p} -> {v[4]}" if v[0] == "l" and p in stored else p
                  for p, v in held.items()}
        self.assertEqual(sorted(wanted ^ listed)[:20], [])

    def test_real_trees(self):
        for name, settings in FULL_RUNS if FULL else LEAN_RUNS:
            with self.subTest(tree=name, settings="+".join(settings)):
                for leftover in (self.ws.dest, os.path.join(self.ws.root, "extracted")):
                    shutil.rmtree(leftover, ignore_errors=True)
                os.makedirs(self.ws.dest)
                self.check_run(name, settings)

    # The module's listing reads on into every volume of a set, as --check
    # and the install do (it once stopped at the first volume's end).
    def test_module_lists_every_entry_of_a_split_set(self):
        held, volumes = self.pack("include", SETTINGS["split"])
        self.assertGreater(len(volumes), 1)
        code, stdout, stderr = self.run_tool([sfxlib.PACKER, "list", "--json", volumes[0]])
        self.assertEqual(code, 0, stderr)
        entries = [json.loads(line) for line in stdout.splitlines() if line.strip()]
        self.check_module_listing(volumes[0], [], held, entries)


if __name__ == "__main__":
    unittest.main()
