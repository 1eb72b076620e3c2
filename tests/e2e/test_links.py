"""Links planted in the destination before the run: the Linux module never
writes through them, never descends through them, and replaces a link that
stands where a file is to be made (after the replace prompt) with a real file."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402


class PlantedLinks(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.outside = os.path.join(self.ws.root, "outside")
        os.mkdir(self.outside)

    def tearDown(self):
        self.ws.close()

    def extract(self, scenario, stdin):
        sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)
        # The answers come on standard input: not an unattended run (-s).
        return sfxlib.run(sfx, self.ws.dest, ("-d", "."), stdin)

    def dest(self, name):
        return os.path.join(self.ws.dest, name)

    def test_folder_link_is_never_descended(self):
        # The folder entry "blocker" meets a planted link: (answer, code, still a link, tree)
        cases = [
            # "n" keeps the link, and the file under it is refused
            (b"n\n", 9, True, {"blocker": None}),
            # "y" replaces the link itself with a real folder
            (b"y\n", 0, False, {"blocker": None, "blocker/inside.txt": b"inside\n"}),
        ]
        for stdin, code_expected, still_link, tree_expected in cases:
            with self.subTest(stdin=stdin):
                self.tearDown()
                self.setUp()
                os.symlink(self.outside, self.dest("blocker"))
                code, lines = self.extract("folder_over_file", stdin)
                self.assertEqual(code, code_expected, lines)
                self.assertEqual(os.listdir(self.outside), [])
                self.assertEqual(os.path.islink(self.dest("blocker")), still_link)
                self.assertEqual(sfxlib.tree(self.ws.dest), tree_expected)

    def test_folder_link_without_folder_entry(self):
        # "many\fileNNN.txt" has no folder entry: every one of them is refused
        os.symlink(self.outside, self.dest("many"))
        code, lines = self.extract("nested", b"")
        self.assertEqual(code, 9, lines[-5:])
        self.assertEqual(os.listdir(self.outside), [])
        # Names shown with "/", and the system's reason for the refusal.
        self.assertIn("Cannot create many/file000.txt: Too many levels of symbolic links", lines)
        self.assertTrue(os.path.islink(self.dest("many")))
        self.assertEqual(sfxlib.tree(self.ws.dest)["top/sub/deep.txt"], b"deep file\n")

    def test_file_links_are_replaced_not_written_through(self):
        target = os.path.join(self.outside, "target.txt")
        hard = os.path.join(self.outside, "hard.txt")
        for path in (target, hard):
            with open(path, "wb") as f:
                f.write(b"secret")
        os.chmod(target, 0o444)
        os.symlink(target, self.dest("one.txt"))                                 # a link to a file
        os.symlink(os.path.join(self.outside, "missing.txt"), self.dest("two.txt"))  # a dangling link
        os.link(hard, self.dest("three.txt"))                                    # a second name
        code, lines = self.extract("existing", b"y\ny\ny\n")
        self.assertEqual(code, 0, lines)
        self.assertEqual(sfxlib.tree(self.outside), {"target.txt": b"secret", "hard.txt": b"secret"})
        self.assertEqual(sfxlib.tree(self.ws.dest),
                         {"one.txt": b"new one\n", "two.txt": b"new two\n", "three.txt": b"new three\n"})
        for name in ("one.txt", "two.txt"):
            self.assertFalse(os.path.islink(self.dest(name)))
            # the prompt was preceded by a note that the name is a link
            self.assertIn(f"{name} is a link: the link is replaced, not what it points to", lines)

    def test_link_answered_no_stays(self):
        os.symlink(os.path.join(self.outside, "missing.txt"), self.dest("one.txt"))
        code, lines = self.extract("existing", b"n\n")
        self.assertEqual(code, 0, lines)
        self.assertTrue(os.path.islink(self.dest("one.txt")))
        self.assertEqual(os.listdir(self.outside), [])


if __name__ == "__main__":
    unittest.main()
