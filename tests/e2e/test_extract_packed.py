"""LZ-packed self-extracting files (non-solid and solid) extract exactly;
a damaged stream is reported, leaves no file and the next entry still comes
out; the packed comment is read; and files made by the mossvik CLI at every
level round-trip."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402
from sfxlib import xorshift  # noqa: E402




def expected_files():
    text = "".join("Line %d: the quick brown fox jumps over the lazy dog %d\n" % (i, i * 7919 % 1000)
                   for i in range(4000)).encode()
    runs = bytearray(b"a" * 300000)
    for i in range(0, len(runs), 1000):
        runs[i] = ord("b")
    period = bytes(b"xyz"[i % 3] for i in range(200000))
    far = bytearray(xorshift(5 * 1024 * 1024 + 123, 9))
    for i in range(4 * 1024 * 1024, len(far)):
        far[i] = far[i - 3 * 1024 * 1024]
    return {"text.txt": text, "binary.bin": xorshift(100000, 3), "runs.dat": bytes(runs), "period.dat": period,
            "random.bin": xorshift(50000, 4), "empty.txt": b"", "dir": None, "dir/far.bin": bytes(far)}


class PackedExtraction(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = expected_files()

    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)

    def extract(self, scenario):
        sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)
        return sfxlib.run(sfx, self.ws.dest)

    def test_non_solid_and_solid(self):
        for scenario in ("packed", "packed_solid"):
            with self.subTest(scenario=scenario):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                code, lines = self.extract(scenario)
                self.assertEqual(code, 0, lines)
                self.assertEqual(sfxlib.tree(self.ws.dest), self.expected)

    def test_damaged_stream(self):
        code, lines = self.extract("packed_damaged")
        self.assertEqual(code, 3, lines)
        self.assertIn("CRC failed in text.txt", lines)
        t = sfxlib.tree(self.ws.dest)
        self.assertNotIn("text.txt", t)
        self.assertEqual(t["binary.bin"], self.expected["binary.bin"])

    def test_packed_comment_is_read(self):
        out = subprocess.run([sfxlib.PACKER, "list", sfxlib.fixture("packed", self.ws.root)],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertIn("comment: %d bytes" % len(b";packed script\r\nTitle=Packed\r\n"), out)

    def test_cli_levels_round_trip(self):
        source = os.path.join(self.ws.root, "source")
        os.makedirs(os.path.join(source, "sub"))
        files = {"a.txt": b"hello world\n" * 5000, "sub/b.bin": xorshift(70000, 5), "sub/empty": b""}
        for name, data in files.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        for args in (["--store"], ["-1"], ["--level", "3"], ["--best", "--solid"]):
            with self.subTest(args=args):
                out = os.path.join(self.ws.root, "setup")
                subprocess.run([sfxlib.PACKER, "sfx", "--module", sfxlib.MODULE, *args, out, source + "/"], check=True)
                self.assertEqual(subprocess.run([sfxlib.PACKER, "test", out], stdout=subprocess.DEVNULL).returncode, 0)
                dest = os.path.join(self.ws.root, "dest-" + "".join(args))
                os.mkdir(dest)
                code, lines = sfxlib.run(out, dest)
                self.assertEqual(code, 0, lines)
                got = {k: v for k, v in sfxlib.tree(dest).items() if v is not None}
                self.assertEqual(got, files)


if __name__ == "__main__":
    unittest.main()
