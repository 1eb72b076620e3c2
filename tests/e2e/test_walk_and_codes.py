"""The walk over entries that are never extracted, the exit code of a run
that reported an error, lack of memory for the text model, and names and
typed paths in the separator of Linux."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402


class WalkAndCodes(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()

    def tearDown(self):
        self.ws.close()

    def sfx(self, scenario):
        return sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)

    def test_unselected_entries_with_data_do_not_end_the_walk(self):
        # A stored version, a hidden name and a volume label, each with data,
        # between two files that come out.
        code, lines = sfxlib.run(self.sfx("unselected"), self.ws.dest)
        self.assertEqual(code, 0, lines)
        self.assertEqual(sfxlib.tree(self.ws.dest), {"before.txt": b"before\n", "after.txt": b"after\n"})
        self.assertNotIn("Unexpected end of archive", lines)

    def test_a_reported_error_is_never_a_success(self):
        # The archive block fails its check: reported, the files still come
        # out, and the exit code says something went wrong.
        code, lines = sfxlib.run(self.sfx("main_header_crc"), self.ws.dest)
        self.assertIn("The archive header is corrupt", lines)
        self.assertEqual(code, 1, lines)
        self.assertEqual(sfxlib.tree(self.ws.dest), {"file.txt": b"content\n"})

    def test_a_header_cut_short_is_no_entry(self):
        # Cut anywhere inside a header, the archive ends there: the zeros past
        # the end never make another entry (a file named like the folder made
        # just before, which a silent run would then be asked to replace).
        src = os.path.join(self.ws.root, "in")
        for name in ("a/b/f", "c/g"):
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "w") as f:
                f.write(name)
        for solid in ([], ["--solid"]):
            archive = os.path.join(self.ws.root, "t%s.ulv" % len(solid))
            subprocess.run([sfxlib.PACKER, "create", *solid, archive, src + "/"], check=True,
                           stdout=subprocess.DEVNULL)
            with open(archive, "rb") as f:
                whole = f.read()
            for cut in range(20, len(whole)):
                with self.subTest(solid=solid, cut=cut):
                    part = os.path.join(self.ws.root, "cut.ulv")
                    with open(part, "wb") as f:
                        f.write(whole[:cut])
                    dest = os.path.join(self.ws.root, "d%s-%d" % (len(solid), cut))
                    os.mkdir(dest)
                    code, lines = sfxlib.run(sfxlib.make_sfx(part, self.ws.root), dest)
                    extracted = [l for l in lines if l.startswith("Extracting")]
                    self.assertEqual(len(extracted), len(set(extracted)), lines)
                    self.assertNotEqual(code, 255, lines)

    def test_text_model_memory_that_cannot_be_had(self):
        sfx = self.sfx("ppm_big_model")
        code, lines = sfxlib.run(sfx, self.ws.dest)
        self.assertEqual(code, 0, lines)
        self.assertTrue(sfxlib.tree(self.ws.dest)["big_model.txt"].startswith(b"line 0 of a text"))
        os.remove(os.path.join(self.ws.dest, "big_model.txt"))

        # far less than the 255 MiB the entry asks for
        limit_memory, env = sfxlib.memory_limit(160 * 1024 * 1024)
        p = subprocess.run([sfx, "-s"], cwd=self.ws.dest, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           env=dict(os.environ, NO_COLOR="1", **env), preexec_fn=limit_memory, timeout=120)
        lines = p.stdout.decode("utf-8", "replace").splitlines()
        self.assertEqual(p.returncode, 8, lines)
        self.assertIn("Not enough memory", lines)
        self.assertNotIn("CRC failed in big_model.txt", " ".join(lines))
        self.assertEqual(sfxlib.tree(self.ws.dest), {})

    def test_a_typed_destination_with_slashes_makes_every_level(self):
        # Not silent: the destination prompt reads one line.
        code, lines = sfxlib.run(self.sfx("nested"), self.ws.dest, args=(), stdin=b"a/b\n")
        self.assertEqual(code, 0, lines)
        self.assertEqual(sfxlib.tree(os.path.join(self.ws.dest, "a", "b"))["top/sub/deep.txt"], b"deep file\n")


if __name__ == "__main__":
    unittest.main()
