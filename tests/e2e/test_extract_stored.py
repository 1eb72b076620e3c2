"""The Linux module extracting stored self-extracting files end to end."""
import datetime
import os
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402
from sfxlib import xorshift  # noqa: E402

EXPECTED_TIME = datetime.datetime(2021, 6, 15, 10, 20, 30).timestamp()




class StoredExtraction(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()

    def tearDown(self):
        self.ws.close()

    def extract(self, scenario, args=("-s",), stdin=b""):
        sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)
        return sfxlib.run(sfx, self.ws.dest, args, stdin)

    def test_nested_tree_times_and_attributes(self):
        code, lines = self.extract("nested")
        self.assertEqual(code, 0, lines)
        t = sfxlib.tree(self.ws.dest)
        self.assertEqual(t["top/sub/deep.txt"], b"deep file\n")
        self.assertEqual(t["top/empty.txt"], b"")
        self.assertEqual(t["root.bin"], xorshift(70000, 1))
        self.assertEqual(len([k for k in t if k.startswith("many/")]), 200)
        self.assertEqual(t["many/file013.txt"], xorshift(13 * 7, 13))
        self.assertEqual(os.path.getmtime(os.path.join(self.ws.dest, "top/sub/deep.txt")), EXPECTED_TIME)
        mode = os.stat(os.path.join(self.ws.dest, "readonly.txt")).st_mode
        self.assertFalse(mode & stat.S_IWUSR)
        self.assertIn("Extracting top/sub/deep.txt", lines)  # shown with the separator of Linux

    def test_unicode_names(self):
        code, lines = self.extract("unicode")
        self.assertEqual(code, 0, lines)
        t = sfxlib.tree(self.ws.dest)
        self.assertEqual(t["\u00e9t\u00e9.txt"], b"utf-8 form\n")
        self.assertEqual(t["d\u0416x.txt"], b"packed form\n")
        self.assertEqual(t["folder/\u65e5\u672c.txt"], b"cjk\n")

    def test_hostile_names_stay_inside(self):
        code, lines = self.extract("hostile")
        outside = sorted(n for n in os.listdir(self.ws.root) if n not in ("dest", "setup", "hostile.ulv"))
        self.assertEqual(outside, [])
        expected = {"etc/x1": 1, "b2": 2, "b3": 3, "dir/f4": 4, "file5": 5, "x6": 6, "dir/f7": 7, "x8": 8,
                    "abs9": 10, "slash10": 11, "dots11": 12}
        t = sfxlib.tree(self.ws.dest)
        for path, n in expected.items():
            self.assertEqual(t.get(path), b"hostile %d\n" % n, path)
        self.assertEqual(sorted(k for k, v in t.items() if v is not None), sorted(expected))
        # '..' names nothing: it cannot be created, which is reported.
        self.assertEqual(code, 9, lines)
        self.assertEqual(lines.count("Cannot create : No such file or directory"), 1, lines)  # once, not again after the repair

    def test_crc_failure_leaves_no_file_and_goes_on(self):
        code, lines = self.extract("crc")
        self.assertEqual(code, 3)
        t = sfxlib.tree(self.ws.dest)
        self.assertNotIn("bad.txt", t)
        self.assertEqual(t["good2.txt"], b"second\n")
        self.assertIn("CRC failed in bad.txt", lines)
        self.assertIn("Error: Some installation files are corrupt.", lines)

    def test_damaged_header(self):
        code, lines = self.extract("damaged_header")
        self.assertEqual(code, 1, lines)
        self.assertIn('The file "broken.txt" header is corrupt', lines)
        t = sfxlib.tree(self.ws.dest)
        self.assertEqual(t["good2.txt"], b"second\n")

    def test_truncated_archive_installs_nothing(self):
        # Found by walking the headers before the first write: nothing is made.
        code, lines = self.extract("truncated")
        self.assertEqual(code, 3, lines)
        self.assertEqual([line for line in lines if "cut short" in line],
                         ["The archive is cut short: nothing was installed. Please download a fresh copy"])
        self.assertEqual(sfxlib.tree(self.ws.dest), {})

    def test_unknown_method_and_stored_version_20(self):
        code, lines = self.extract("unknown_method")
        self.assertEqual(code, 1)
        self.assertIn("Unknown method in old.bin", lines)
        t = sfxlib.tree(self.ws.dest)
        self.assertNotIn("old.bin", t)
        self.assertEqual(t["stored20.txt"], b"stored with version 20\n")

    def test_folder_where_a_file_stands(self):
        with open(os.path.join(self.ws.dest, "blocker"), "wb") as f:
            f.write(b"in the way")
        # Answers come on standard input: the run is not unattended (-s).
        code, lines = self.extract("folder_over_file", args=("-d", "."), stdin=b"y\n")
        self.assertEqual(code, 0, lines)
        self.assertEqual(sfxlib.tree(self.ws.dest)["blocker/inside.txt"], b"inside\n")

    def test_overwrite_prompt_answers(self):
        cases = [
            (b"y\nn\nr\nrenamed.txt\n", {"one.txt": b"new one\n", "two.txt": b"old", "three.txt": b"old",
                                          "renamed.txt": b"new three\n"}, 0),
            (b"a\n", {"one.txt": b"new one\n", "two.txt": b"new two\n", "three.txt": b"new three\n"}, 0),
            # nothing extracted at all: a warning
            (b"l\n", {"one.txt": b"old", "two.txt": b"old", "three.txt": b"old"}, 1),
            (b"", {"one.txt": b"old", "two.txt": b"old", "three.txt": b"old"}, 255),  # end of input: Cancel
        ]
        for stdin, expected, expected_code in cases:
            with self.subTest(stdin=stdin):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                for n in ("one.txt", "two.txt", "three.txt"):
                    with open(os.path.join(self.ws.dest, n), "wb") as f:
                        f.write(b"old")
                os.chmod(os.path.join(self.ws.dest, "one.txt"), 0o444)  # read-only is replaced too
                code, lines = self.extract("existing", args=("-d", "."), stdin=stdin)
                self.assertEqual(code, expected_code, lines)
                self.assertEqual(sfxlib.tree(self.ws.dest), expected)

    def test_name_that_cannot_be_created_is_repaired(self):
        code, lines = self.extract("bad_name")
        self.assertEqual(code, 9)
        # The line names the name asked for and the name made.
        self.assertEqual(lines.count("Cannot create what?.txt: made it as what_.txt"), 1, lines)
        self.assertFalse([l for l in lines if "Invalid argument" in l], lines)
        self.assertEqual(sfxlib.tree(self.ws.dest), {"what_.txt": b"question\n", "pipe_star_.txt": b"pipe\n"})

    def test_empty_archive_warns(self):
        code, lines = self.extract("empty")
        self.assertEqual(code, 1)

    def test_big_file(self):
        code, lines = self.extract("big")
        self.assertEqual(code, 0, lines)
        path = os.path.join(self.ws.dest, "big.bin")
        self.assertEqual(os.path.getsize(path), 100 * 1000 * 1000)
        with open(path, "rb") as f:
            self.assertEqual(f.read(4096), xorshift(4096, 7))


if __name__ == "__main__":
    unittest.main()
