"""Names on Linux as the system takes them: entries of a Unix host keep their
stored names (colons, question marks, quotes, a line break), the destination
and a folder given with -d take any name, control characters are still shown
escaped. (Entries of a Windows host keep the name repair, so an archive made
on Windows gives the same tree on both systems: test_extract_stored.)"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

# Names Linux takes and Windows refuses (the first two as real trees hold them).
ODD_NAMES = ["Dpkg::BuildTypes.3perl.gz", "File::Temp.3pm", "what?.txt", "pipe|star*.txt",
             'quote"less<than>.txt', "line\nbreak.txt", "dir:with:colons/inside?.txt"]


def packer(*args, cwd=None):
    p = subprocess.run([sfxlib.PACKER, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class UnixNames(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)
        self.src = os.path.join(self.ws.root, "src")
        self.expected = {}
        for i, name in enumerate(ODD_NAMES):
            path = os.path.join(self.src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"file %d\n" % i)
            self.expected[name] = b"file %d\n" % i
        self.expected["dir:with:colons"] = None
        self.sfx = os.path.join(self.ws.root, "setup.run")
        code, _, err = packer("sfx", "-C", self.src, self.sfx, *sorted(os.listdir(self.src)))
        self.assertEqual(code, 0, err)

    def test_unix_names_are_kept_by_module_and_packer(self):
        for tool in ("module", "mossvik extract"):
            with self.subTest(tool=tool):
                dest = os.path.join(self.ws.root, tool.replace(" ", "_"))
                if tool == "module":
                    code, lines = sfxlib.run(self.sfx, self.ws.root, args=("-s", "-v", "-d", dest))
                    shown = "\n".join(lines)
                else:
                    code, out, err = packer("extract", "-v", self.sfx, "-C", dest)
                    lines, shown = err.splitlines(), out + err
                self.assertEqual(code, 0, lines)
                self.assertEqual(sfxlib.tree(dest), self.expected)
                self.assertNotIn("line\nbreak", shown)
                self.assertIn("line<0A>break.txt", shown)

    def test_destination_takes_any_name(self):
        for dest in ("app:2", "saved:dest", "a?b*"):
            with self.subTest(dest=dest):
                code, lines = sfxlib.run(self.sfx, self.ws.root, args=("-s", "-d", dest))
                self.assertEqual(code, 0, lines)
                self.assertEqual(sfxlib.tree(os.path.join(self.ws.root, dest)), self.expected)


if __name__ == "__main__":
    unittest.main()
