"""Self-extracting files made by mossvik with the Windows module at each
level, installed silently under Wine: a text entry large enough that its
parse is cut into segments on several threads, a program image that gets
the x86 call filter, and a few small files, all come back byte for byte.
The stream of a segmented entry is an ordinary stream; this checks that the
32-bit module reads it as the Linux module does (tests/e2e checks that
module and the -j identity)."""
import hashlib
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402
from sfxlib import xorshift  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"


def text_like(size):
    """Numbered lines with words from a small vocabulary, and now and then a
    stretch of noise: matches near and far, as in real text."""
    words = [b"archive", b"module", b"window", b"stream", b"entry", b"folder", b"table", b"symbol"]
    out = bytearray()
    i = 0
    while len(out) < size:
        out += b"%d %s %s %s\n" % (i, words[i % 8], words[(i * 7) % 8], words[(i * i) % 8])
        if i % 4096 == 0:
            out += xorshift(512, i + 1)
        i += 1
    return bytes(out[:size])


def program_like(size):
    """A header the packer takes for a program image, then code-like bytes
    with a call opcode every few dozen bytes."""
    body = bytearray(xorshift(size, 7))
    for k in range(64, size - 5, 37):
        body[k] = 0xE8
    body[0:2] = b"MZ"
    return bytes(body)


FILES = {
    "big/text.txt": text_like(10 << 20),  # over the size at which entries are segmented
    "bin/app.exe": program_like(600_000),
    "small/a.txt": b"a small file\n",
    "small/empty.txt": b"",
}


def digests(root):
    return {k: None if v is None else hashlib.sha256(v).hexdigest() for k, v in sfxlib.tree(root).items()}


class PackerLevelsOnWindows(winelib.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.src = Path(cls.session.root) / "src"
        for name, data in FILES.items():
            path = cls.src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)

    def test_each_level_installs_the_same_files(self):
        want = digests(self.src)
        for name, options in [("default", []), ("fast", ["--fast"]), ("best", ["--best", "--text", "lz"])]:
            with self.subTest(level=name):
                work = self.make_folder(name)
                sfx = work / "setup.exe"
                p = subprocess.run([sfxlib.PACKER, "sfx", "--module", str(WIN_MODULE), "-j", "4", *options,
                                    str(sfx), f"{self.src}/"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertEqual(p.returncode, 0, p.stdout.decode())
                dest = work / "out"
                dest.mkdir()
                log = work / "install.log"
                env = dict(self.session.env)
                env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
                process = self.session.spawn(sfx, ["-s"], cwd=dest, env=env)
                self.addCleanup(winelib.reap, process)
                code, _ = self.session.finish(process, timeout=300)
                self.assertEqual(code, 0, winelib.log_lines(log, "cp1252", "\\"))
                self.assertEqual(digests(dest), want)


if __name__ == "__main__":
    unittest.main()
