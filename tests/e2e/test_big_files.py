"""Big files on the Linux module: an entry over 4 GiB and an archive whose
data lies beyond 4 GiB. The archive's 4 GiB of zeros are a hole of a sparse
file, so making it costs no disk; writing the big entry out needs about
4.3 GB free and takes some seconds (skipped with a message when the disk has
too little room)."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

BIG_SIZE = (4 << 30) + 16384   # the fixture's huge.bin
TAIL = 4096                    # its last bytes are the pattern of seed 41
NEEDED_FREE = BIG_SIZE + (1 << 30)


def sparse_sfx(archive, out_dir, module=sfxlib.MODULE, name="setup"):
    """module + archive, keeping the archive's holes (SEEK_DATA / SEEK_HOLE)."""
    path = os.path.join(out_dir, name)
    with open(module, "rb") as m, open(path, "wb") as out:
        shutil.copyfileobj(m, out)
        base = out.tell()
        with open(archive, "rb") as a:
            fd, end = a.fileno(), os.fstat(a.fileno()).st_size
            at = 0
            while at < end:
                try:
                    data = os.lseek(fd, at, os.SEEK_DATA)
                except OSError:
                    break
                hole = os.lseek(fd, data, os.SEEK_HOLE)
                a.seek(data)
                out.seek(base + data)
                left = hole - data
                while left:
                    chunk = a.read(min(left, 1 << 20))
                    out.write(chunk)
                    left -= len(chunk)
                at = hole
        out.truncate(base + end)
    os.chmod(path, 0o755)
    return path


def big_fixture(out_dir):
    path = os.path.join(out_dir, "beyond_4g.ulv")
    subprocess.run([sfxlib.FIXTURE, "beyond_4g", path], check=True)
    return path


class BigFiles(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.sfx = sparse_sfx(big_fixture(self.ws.root), self.ws.root)
        # The sfx file is sparse too: far less on disk than its length.
        st = os.stat(self.sfx)
        self.assertGreater(st.st_size, 4 << 30)
        self.assertLess(st.st_blocks * 512, 64 << 20)

    def tearDown(self):
        self.ws.close()

    def test_data_beyond_4_gib_after_a_skipped_big_entry(self):
        with open(os.path.join(self.ws.dest, "huge.bin"), "wb") as f:
            f.write(b"old")
        code, lines = sfxlib.run(self.sfx, self.ws.dest, ("-s", "--overwrite=skip"))
        self.assertEqual(code, 0, lines)
        self.assertEqual(sfxlib.tree(self.ws.dest), {"huge.bin": b"old", "after.txt": b"beyond 4 GiB\n"})

    def test_entry_over_4_gib(self):
        free = shutil.disk_usage(self.ws.dest).free
        if free < NEEDED_FREE:
            self.skipTest(f"needs {NEEDED_FREE >> 20} MiB free for the 4 GiB entry, the disk has {free >> 20} MiB")
        started = time.monotonic()
        code, lines = sfxlib.run(self.sfx, self.ws.dest, ("-s",))
        print(f"\n4 GiB entry extracted in {time.monotonic() - started:.1f} s", file=sys.stderr)
        self.assertEqual(code, 0, lines)
        big = os.path.join(self.ws.dest, "huge.bin")
        self.assertEqual(os.path.getsize(big), BIG_SIZE)
        with open(big, "rb") as f:
            f.seek((4 << 30) - 8)
            self.assertEqual(f.read(16), bytes(16))  # across the 4 GiB mark
            f.seek(BIG_SIZE - TAIL)
            self.assertEqual(f.read(), sfxlib.xorshift(TAIL, 41))
        with open(os.path.join(self.ws.dest, "after.txt"), "rb") as f:
            self.assertEqual(f.read(), b"beyond 4 GiB\n")


if __name__ == "__main__":
    unittest.main()
