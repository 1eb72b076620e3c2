"""Reproducible installers: two checkouts of one tree, made at different
times and in a different order, under another time zone and thread count,
pack to the same bytes under SOURCE_DATE_EPOCH or --mtime; --clamp-mtime
keeps the older times; a malformed SOURCE_DATE_EPOCH fails the run."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

FILES = {
    "src/main.c": b"int main(void) { return 0; }\n" * 40,
    "src/util/strings.c": b"/* strings */\n" + sfxlib.xorshift(3000, 5),
    "docs/readme.txt": b"read me\n",
    "docs/empty.txt": b"",
    "data/blob.bin": sfxlib.xorshift(70000, 9),
}
EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC


def mossvik(*args, cwd=None, env=None):
    e = dict(os.environ)
    e.pop("SOURCE_DATE_EPOCH", None)
    e.update(env or {})
    p = subprocess.run([sfxlib.PACKER, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e,
                       timeout=300)
    return p.returncode, p.stdout, p.stderr.decode()


def checkout(root, order, stamp):
    """The tree written in the given order, every file and folder at time stamp."""
    for name in order:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(FILES[name])
        os.chmod(path, 0o644)
    for base, dirs, files in os.walk(root, topdown=False):
        for n in files + dirs:
            os.utime(os.path.join(base, n), (stamp, stamp))


class Reproducible(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="mv-repro-")
        self.addCleanup(shutil.rmtree, self.root, True)
        names = sorted(FILES)
        self.first, self.second = os.path.join(self.root, "one"), os.path.join(self.root, "two")
        checkout(self.first, names, EPOCH + 86400 * 3 + 17)
        checkout(self.second, list(reversed(names)), EPOCH + 86400 * 40 + 4321)

    def pack(self, tree, name, *options, env=None, command="sfx"):
        out = os.path.join(self.root, name)
        code, _, err = mossvik(command, "-q", *options, out, "-C", tree, ".", env=env)
        self.assertEqual(code, 0, err)
        with open(out, "rb") as f:
            return f.read()

    def test_two_checkouts_give_the_same_bytes(self):
        epoch = {"SOURCE_DATE_EPOCH": str(EPOCH)}
        cases = [
            # (options, environment of the first run, of the second)
            ((), epoch, dict(epoch, TZ="America/Los_Angeles")),
            (("--mtime", "2023-11-14 22:13:20"), {"TZ": "UTC"}, {"TZ": "Asia/Tokyo"}),
            (("--mtime", f"@{EPOCH}", "--solid", "--best"), None, {"TZ": "Europe/Oslo"}),
            (("-j", "1"), epoch, dict(epoch, TZ="Australia/Adelaide")),
        ]
        for i, (options, env_one, env_two) in enumerate(cases):
            with self.subTest(options=options):
                one = self.pack(self.first, f"a{i}", *options, env=env_one)
                more = ("-j", "4") if "-j" not in options else ()
                two = self.pack(self.second, f"b{i}", *options, *more, env=env_two)
                self.assertEqual(one, two)
        # Without them the checkouts' times make the difference.
        self.assertNotEqual(self.pack(self.first, "c1"), self.pack(self.second, "c2"))

    def test_signed_copies_match_too(self):
        key = os.path.join(self.root, "k")
        self.assertEqual(mossvik("keygen", "-q", key)[0], 0)
        env = {"SOURCE_DATE_EPOCH": str(EPOCH)}
        one = self.pack(self.first, "s1", "--sign", key + ".key", env=env)
        two = self.pack(self.second, "s2", "--sign", key + ".key", env=env)
        self.assertEqual(one, two)

    def test_times_stored(self):
        kept = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(EPOCH + 86400 * 3 + 17))  # the first checkout's
        cases = [
            # (options, environment, the time every entry must show)
            (("--mtime", "2024-02-29T08:30"), None, "2024-02-29 08:30:00"),
            (("--mtime", "2030-01-01", "--clamp-mtime"), None, kept),  # all older: kept
            ((), {"SOURCE_DATE_EPOCH": str(EPOCH)}, "2023-11-14 22:13:20"),  # all newer: clamped
        ]
        for options, env, shown in cases:
            with self.subTest(options=options):
                out = os.path.join(self.root, "t.ulv")
                code, _, err = mossvik("create", "-q", *options, out, "-C", self.first, ".",
                                       env=dict(env or {}, TZ="UTC"))
                self.assertEqual(code, 0, err)
                code, listing, err = mossvik("list", "--json", out, env={"TZ": "UTC"})
                self.assertEqual(code, 0, err)
                times = {json.loads(line)["modified"] for line in listing.decode().splitlines()}
                self.assertEqual(times, {shown})

    def test_bad_dates_fail(self):
        for options, env in [((), {"SOURCE_DATE_EPOCH": "17e8"}), ((), {"SOURCE_DATE_EPOCH": "-5"}),
                             (("--mtime", "2023-02-29"), None), (("--mtime", "yesterday"), None),
                             (("--clamp-mtime",), None)]:
            with self.subTest(options=options, env=env):
                code, _, err = mossvik("create", *options, os.path.join(self.root, "x.ulv"), "-C", self.first, ".",
                                       env=env)
                self.assertEqual(code, 2, err)
                self.assertFalse(os.path.exists(os.path.join(self.root, "x.ulv")))


if __name__ == "__main__":
    unittest.main()
