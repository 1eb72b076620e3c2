"""Big files on the Windows module under Wine: an entry over 4 GiB (64-bit
sizes and positions) and an entry whose data lies beyond 4 GiB in the file.
The self-extracting file is sparse; writing the big entry needs about 4.3 GB
free (skipped with a message otherwise)."""
import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402
from test_big_files import BIG_SIZE, NEEDED_FREE, TAIL, big_fixture, sparse_sfx  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"


class BigFilesUnderWine(winelib.WineTestCase):
    def test_entry_over_4_gib_and_data_beyond_it(self):
        work = self.make_folder("big")
        dest = work / "dest"
        dest.mkdir()
        free = shutil.disk_usage(dest).free
        if free < NEEDED_FREE:
            self.skipTest(f"needs {NEEDED_FREE >> 20} MiB free for the 4 GiB entry, the disk has {free >> 20} MiB")
        sfx = sparse_sfx(big_fixture(str(work)), str(work), module=str(WIN_MODULE), name="setup.exe")
        started = time.monotonic()
        code, _ = self.session.run(sfx, ["-s"], cwd=dest, timeout=900)
        print(f"\n4 GiB entry extracted under Wine in {time.monotonic() - started:.1f} s", file=sys.stderr)
        self.assertEqual(code, 0)
        big = dest / "huge.bin"
        self.assertEqual(big.stat().st_size, BIG_SIZE)
        with open(big, "rb") as f:
            f.seek((4 << 30) - 8)
            self.assertEqual(f.read(16), bytes(16))
            f.seek(BIG_SIZE - TAIL)
            self.assertEqual(f.read(), sfxlib.xorshift(TAIL, 41))
        self.assertEqual((dest / "after.txt").read_bytes(), b"beyond 4 GiB\n")


if __name__ == "__main__":
    unittest.main()
