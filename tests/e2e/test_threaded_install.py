"""Installs whose entries are decoded on worker threads while one thread
writes: every line, prompt, exit code and file must be what the same module
gives on one processor (where it decodes every entry itself), on a tree of
many small files and a few large ones, packed every way the decoding ahead
takes or leaves: stored, the default LZ, the text model, solid."""
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

BIG = 1 << 20  # the files above this are the large ones
WORDS = [b"install", b"folder", b"module", b"archive", b"entry", b"stream", b"window", b"table", b"line"]


def text(n, seed):
    out = bytearray()
    r = sfxlib.xorshift(n // 4 + 16, seed)
    i = 0
    while len(out) < n:
        out += WORDS[r[i % len(r)] % len(WORDS)] + (b"\n" if r[(i + 1) % len(r)] < 24 else b" ")
        i += 1
    return bytes(out[:n])


def make_tree(root):
    """About 1,300 small files in 12 folders, text and random, with three
    large ones among them (text, random, and a long run), so that small
    entries queue behind a large one, a large one spans many pieces, and the
    entries outnumber the jobs the decoding ahead keeps."""
    files = {}
    for i in range(1300):
        size = (i * 7919) % 6000
        data = text(size, i) if i % 3 else sfxlib.xorshift(size, i)
        files[f"d{i % 12:02d}/f{i:03d}.{'bin' if i % 3 == 0 else 'txt'}"] = data
    files["d03/large-text.txt"] = text(3 << 20, 901)
    files["d07/large-random.bin"] = sfxlib.xorshift(2 << 20, 902)
    files["d11/large-run.bin"] = b"\x00\x01" * (5 << 19)
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return files


def one_processor():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def file_size_limit(limit):
    def preexec():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return preexec


def on_one_processor(preexec):
    def both():
        one_processor()
        if preexec:
            preexec()
    return both


@unittest.skipUnless(len(os.sched_getaffinity(0)) >= 2, "needs two processors")
class ThreadedInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ws = sfxlib.Workspace()
        src = os.path.join(cls.ws.root, "src")
        cls.files = make_tree(src)
        cls.sfx = {}
        for label, options in (("store", ["--store"]), ("default", []), ("best", ["--best"]),
                               ("solid", ["--solid"])):
            out = os.path.join(cls.ws.root, "setup-" + label)
            subprocess.run([sfxlib.PACKER, "sfx", "-q", *options, "--module", sfxlib.MODULE, out, src + "/"],
                           check=True)
            cls.sfx[label] = out

    @classmethod
    def tearDownClass(cls):
        cls.ws.close()

    def install(self, sfx, args=("-s",), stdin=b"", preexec=None, existing=()):
        """(exit code, lines, tree) of one install into a fresh folder, the
        names in existing made there first (as "old")."""
        dest = os.path.join(self.ws.root, "out")
        shutil.rmtree(dest, ignore_errors=True)
        os.mkdir(dest)
        for name in existing:
            os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
            with open(os.path.join(dest, name), "wb") as f:
                f.write(b"old")
            # The replace question shows the old file's time: the same in
            # both runs, however long a run takes.
            os.utime(os.path.join(dest, name), (1700000000, 1700000000))
        code, lines = sfxlib.run(sfx, dest, args=args, stdin=stdin, preexec_fn=preexec)
        # The summary tells the time taken; the folder is the run's own.
        lines = [re.sub(r" in [0-9.,]+ s$", "", line.replace(dest, "DEST")) for line in lines]
        return code, lines, sfxlib.tree(dest)

    def same_as_on_one_processor(self, sfx, **kw):
        preexec = kw.pop("preexec", None)
        threaded = self.install(sfx, preexec=preexec, **kw)
        single = self.install(sfx, preexec=on_one_processor(preexec), **kw)
        self.assertEqual(threaded[0], single[0], threaded[1])
        self.assertEqual(threaded[1], single[1])
        self.assertEqual(sorted(threaded[2]), sorted(single[2]))
        for name in threaded[2]:
            self.assertEqual(threaded[2][name], single[2][name], name)
        return threaded

    def test_every_packing_installs_as_on_one_processor(self):
        for label, sfx in self.sfx.items():
            with self.subTest(label):
                code, lines, tree = self.same_as_on_one_processor(sfx)
                self.assertEqual(code, 0, lines)
                self.assertEqual({n: d for n, d in tree.items() if d is not None}, self.files)
                extracting = [l for l in lines if l.startswith("Extracting")]
                self.assertEqual(len([l for l in extracting if "/f" in l or "large" in l]), len(self.files))

    def test_write_error_stops_before_the_next_entry(self):
        # Files are limited to 1 MiB: the first large file's write fails, and
        # its line is the last entry line of the run.
        for label in ("store", "default", "best"):
            with self.subTest(label):
                code, lines, tree = self.same_as_on_one_processor(self.sfx[label], preexec=file_size_limit(BIG))
                self.assertEqual(code, 5, lines)
                extracting = [l for l in lines if l.startswith("Extracting")]
                self.assertIn("large", extracting[-1], lines)
                self.assertFalse([n for n in tree if n and "large" in n and tree[n] is not None], tree.keys())

    def test_replace_questions_come_in_archive_order(self):
        existing = ("d00/f000.bin", "d03/large-text.txt", "d05/f101.txt", "d11/large-run.bin")
        cases = [
            b"y\nn\ny\nn\n",
            b"n\nl\n",    # keep this one and every later one
            b"a\n",       # replace all
            b"y\n",       # end of input at the second question: Cancel
        ]
        for label in ("default", "store"):
            for stdin in cases:
                with self.subTest(label=label, stdin=stdin):
                    code, lines, tree = self.same_as_on_one_processor(
                        self.sfx[label], args=("-d", "."), stdin=stdin, existing=existing)
                    self.assertNotEqual(code, 2, lines)

    def test_most_files_kept(self):
        # Every file but each 40th is there and kept ("l": this one and all
        # later ones): the writer passes most decoded entries by, and jobs
        # are made again in slots that entries long passed had.
        names = sorted(self.files)
        existing = [n for i, n in enumerate(names) if i % 40]
        for label in ("default", "store"):
            with self.subTest(label):
                code, lines, tree = self.same_as_on_one_processor(
                    self.sfx[label], args=("-d", "."), stdin=b"l\n", existing=existing)
                self.assertEqual(code, 0, lines)
                for i, n in enumerate(names):
                    self.assertEqual(tree[n], b"old" if i % 40 else self.files[n], n)

    def test_damaged_data_reports_as_on_one_processor(self):
        # A byte changed inside the packed data of the entries: the same CRC
        # lines, the same files kept or deleted, the same code.
        for label in ("store", "default"):
            with self.subTest(label):
                damaged = os.path.join(self.ws.root, "damaged-" + label)
                with open(self.sfx[label], "rb") as f:
                    data = bytearray(f.read())
                for at in (len(data) * 2 // 3, len(data) * 5 // 6):
                    data[at] ^= 0x5A
                with open(damaged, "wb") as f:
                    f.write(data)
                os.chmod(damaged, 0o755)
                code, lines, tree = self.same_as_on_one_processor(damaged)
                self.assertNotEqual(code, 0, lines)

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_workers_do_run(self):
        # The comparisons above prove something only if the threads ran: a
        # default install starts them, one on a single processor does not.
        def threads_started(preexec):
            log = os.path.join(self.ws.root, "clone.log")
            dest = os.path.join(self.ws.root, "traced")
            shutil.rmtree(dest, ignore_errors=True)
            os.mkdir(dest)
            p = subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", log, self.sfx["default"],
                                "-s"], cwd=dest, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=preexec)
            if p.returncode != 0 and not os.path.exists(log):
                self.skipTest("strace cannot trace here")
            with open(log) as f:
                return len([l for l in f if "clone" in l and "= -1" not in l])
        self.assertGreater(threads_started(None), 1)
        self.assertEqual(threads_started(one_processor), 0)


if __name__ == "__main__":
    unittest.main()
