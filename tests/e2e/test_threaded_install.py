"""Installs whose entries are decoded on worker threads while one thread
writes: every line, prompt, exit code and file must be what the same module
gives on one processor (where it decodes every entry itself), on a tree of
many small files and a few large ones, packed every way the decoding ahead
takes or leaves: stored, the default LZ (its runs of small files are solid
streams a worker decodes whole), the text model, solid in one stream and in
groups."""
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
                               ("solid", ["--solid"]), ("solid4", ["--solid", "--solid-groups", "4"]),
                               ("best-solid4", ["--best", "--solid", "--solid-groups", "4"])):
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
        # Files are limited in size: the first file larger than the limit
        # fails its write, and its line is the last entry line of the run.
        # At 1 MiB that is the first large file (a stream of its own, or
        # inside the solid stream); at 5,940 bytes a small file inside a run
        # of small files or a solid stream (which file depends on the order
        # the packing gives the entries).
        cases = [(BIG, ("store", "default", "best", "solid")),
                 (5940, ("default", "solid", "solid4", "best-solid4"))]
        for limit, labels in cases:
            for label in labels:
                with self.subTest(label=label, limit=limit):
                    code, lines, tree = self.same_as_on_one_processor(self.sfx[label],
                                                                      preexec=file_size_limit(limit))
                    self.assertEqual(code, 5, lines[-3:])
                    written = [l[len("Extracting "):] for l in lines if l.startswith("Extracting ")]
                    written = [n for n in written if n in self.files]
                    failing = written[-1]
                    self.assertGreater(len(self.files[failing]), limit, failing)
                    self.assertFalse([n for n in written[:-1] if len(self.files[n]) > limit])
                    if limit < BIG:
                        self.assertLess(len(self.files[failing]), BIG, failing)
                        self.assertGreater(len(written), 10, label)
                    self.assertIsNone(tree.get(failing), failing)

    def test_replace_questions_come_in_archive_order(self):
        existing = ("d00/f000.bin", "d03/large-text.txt", "d05/f101.txt", "d11/large-run.bin")
        cases = [
            b"y\nn\ny\nn\n",
            b"n\nl\n",    # keep this one and every later one
            b"a\n",       # replace all
            b"y\n",       # end of input at the second question: Cancel
        ]
        for label in ("default", "store", "solid", "solid4", "best-solid4"):
            for stdin in cases:
                with self.subTest(label=label, stdin=stdin):
                    code, lines, tree = self.same_as_on_one_processor(
                        self.sfx[label], args=("-d", "."), stdin=stdin, existing=existing)
                    self.assertNotEqual(code, 2, lines)

    def test_no_inside_a_run_keeps_the_run_going(self):
        # Two small text files inside runs of small files (and inside the
        # solid streams) are there: the first is kept, the second replaced.
        # The kept file's bytes are still decoded, so every later file of
        # its run comes out right.
        existing = ("d01/f025.txt", "d05/f101.txt")
        for label in ("default", "solid", "solid4", "best-solid4"):
            with self.subTest(label):
                code, lines, tree = self.same_as_on_one_processor(
                    self.sfx[label], args=("-d", "."), stdin=b"n\ny\n", existing=existing)
                self.assertEqual(code, 0, lines)
                self.assertEqual(tree["d01/f025.txt"], b"old")
                for n, data in self.files.items():
                    if n != "d01/f025.txt":
                        self.assertEqual(tree[n], data, n)

    def test_most_files_kept(self):
        # Every file but each 40th is there and kept ("l": this one and all
        # later ones): the writer passes most decoded entries by, and jobs
        # are made again in slots that entries long passed had.
        names = sorted(self.files)
        existing = [n for i, n in enumerate(names) if i % 40]
        for label in ("default", "store", "solid4"):
            with self.subTest(label):
                code, lines, tree = self.same_as_on_one_processor(
                    self.sfx[label], args=("-d", "."), stdin=b"l\n", existing=existing)
                self.assertEqual(code, 0, lines)
                for i, n in enumerate(names):
                    self.assertEqual(tree[n], b"old" if i % 40 else self.files[n], n)

    def test_damaged_data_reports_as_on_one_processor(self):
        # A byte changed inside the packed data of the entries: the same CRC
        # lines, the same files kept or deleted, the same code.
        for label in ("store", "default", "solid", "solid4", "best-solid4"):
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

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_workers_decode_solid_streams(self):
        # A solid archive is runs of entries of one stream: a worker reads
        # the packed data of a run (the scanner, another thread, reads the
        # headers), so at least two threads beside the writer read the file.
        for label in ("solid", "solid4", "default"):
            with self.subTest(label):
                log = os.path.join(self.ws.root, "read.log")
                dest = os.path.join(self.ws.root, "traced")
                shutil.rmtree(dest, ignore_errors=True)
                os.mkdir(dest)
                p = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=read", "-o", log, self.sfx[label], "-s"],
                                     cwd=dest, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
                p.wait()
                if not os.path.exists(log):
                    self.skipTest("strace cannot trace here")
                with open(log) as f:
                    pids = [l.split()[0] for l in f if " read(" in l and "= -1" not in l]
                # The first reader is the process itself (strace's own pid
                # for the traced program differs from Popen's).
                readers = set(pids) - {pids[0]}
                self.assertGreaterEqual(len(readers), 2, label)


if __name__ == "__main__":
    unittest.main()
