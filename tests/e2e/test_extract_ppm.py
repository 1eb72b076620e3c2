"""Self-extracting files with text-model entries extract exactly: non-solid
text entries, a solid run keeping the model, a solid run mixing LZ and text
entries, and files made by the mossvik CLI with each text-model choice."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402
from test_extract_packed import expected_files, xorshift  # noqa: E402


def text_model_files():
    ends = ["the miller slept", "the wheel turned", "nobody came"]
    story = "".join("%d. Once upon a time the river ran past the mill, and %s\r\n" % (i, ends[i * 7 % 3])
                    for i in range(6000)).encode()
    every = bytearray(story)
    for k, i in enumerate(range(0, len(every), 101)):
        every[i] = k % 256
    files = expected_files()
    files.update({"ppm": None, "ppm/story.txt": story, "ppm/all_bytes.txt": bytes(every)})
    return files


class TextModelExtraction(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = text_model_files()

    def test_fixtures_extract_exactly(self):
        for scenario in ("ppm_text", "ppm_solid", "ppm_mixed"):
            with self.subTest(scenario=scenario):
                ws = sfxlib.Workspace()
                self.addCleanup(ws.close)
                sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, ws.root), ws.root)
                code, lines = sfxlib.run(sfx, ws.dest)
                self.assertEqual(code, 0, lines)
                self.assertEqual(sfxlib.tree(ws.dest), self.expected)

    def test_cli_text_model_choices(self):
        ws = sfxlib.Workspace()
        self.addCleanup(ws.close)
        source = os.path.join(ws.root, "source")
        os.makedirs(os.path.join(source, "sub"))
        text = "".join("entry %d: text for the text model, %s\n" % (i, "abc" * (i % 5)) for i in range(8000)).encode()
        files = {"a.txt": text, "sub/b.bin": xorshift(60000, 7), "sub/c.txt": text[::-1], "sub/empty": b""}
        for name, data in files.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        sizes = {}
        for args in (["--ppm"], ["--ppm", "--solid"], ["--text", "auto", "--solid"], ["--no-ppm"],
                     ["--text", "lz", "-1"], ["--text", "ppm", "--best"]):
            with self.subTest(args=args):
                out = os.path.join(ws.root, "setup" + "".join(args))
                subprocess.run([sfxlib.PACKER, "sfx", "--module", sfxlib.MODULE, *args, out, source + "/"], check=True)
                sizes[" ".join(args)] = os.path.getsize(out)
                self.assertEqual(subprocess.run([sfxlib.PACKER, "test", out], stdout=subprocess.DEVNULL).returncode, 0)
                dest = os.path.join(ws.root, "dest" + "".join(args))
                os.mkdir(dest)
                code, lines = sfxlib.run(out, dest)
                self.assertEqual(code, 0, lines)
                got = {k: v for k, v in sfxlib.tree(dest).items() if v is not None}
                self.assertEqual(got, files)
        # The switch takes effect (the two models never code the text alike).
        self.assertNotEqual(sizes["--ppm"], sizes["--no-ppm"])
        bad = subprocess.run([sfxlib.PACKER, "create", "--text", "maybe", os.path.join(ws.root, "x.arc"), source],
                             stderr=subprocess.PIPE)
        self.assertNotEqual(bad.returncode, 0)
        self.assertIn(b"--text takes auto, ppm or lz", bad.stderr)


if __name__ == "__main__":
    unittest.main()
