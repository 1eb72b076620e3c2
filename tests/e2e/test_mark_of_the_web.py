"""The Mark of the Web passed on by the Linux module, where a stream is the
extended attribute user.DosStream.<name>:$DATA: a module file carrying
Zone.Identifier gives it to every extracted file, times kept, over the
archive's own Zone.Identifier of a file (packed with --streams), while the
archive's other streams are restored; the script's MarkOfTheWeb=0 turns it
off; an unmarked module passes nothing."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

ZONE = "user.DosStream.Zone.Identifier:$DATA"
EXTRA = "user.DosStream.notes:$DATA"
MODULE_MARK = b"[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.test/setup\r\n"
FILE_MARK = b"[ZoneTransfer]\r\nZoneId=1\r\n"


def xattrs_work(folder):
    probe = os.path.join(folder, "probe")
    open(probe, "wb").close()
    try:
        os.setxattr(probe, "user.probe", b"1")
        return True
    except OSError:
        return False


class MarkOfTheWeb(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="mv-motw-")
        self.addCleanup(shutil.rmtree, self.root, True)
        if not xattrs_work(self.root):
            self.skipTest("the file system keeps no user attributes")
        src = os.path.join(self.root, "src")
        os.makedirs(os.path.join(src, "bin"))
        with open(os.path.join(src, "bin", "tool.exe"), "wb") as f:
            f.write(b"MZ" + bytes(200))
        with open(os.path.join(src, "readme.txt"), "wb") as f:
            f.write(b"read me\n")
        os.setxattr(os.path.join(src, "readme.txt"), ZONE, FILE_MARK)
        os.setxattr(os.path.join(src, "readme.txt"), EXTRA, b"kept")
        for name in ("bin/tool.exe", "readme.txt"):
            os.utime(os.path.join(src, name), (1600000000, 1600000000))
        self.src = src

    def make(self, name, script=None, marked=True):
        path = os.path.join(self.root, name)
        args = [sfxlib.PACKER, "sfx", "-q", "--streams", path, "-C", self.src, "."]
        if script:
            with open(path + ".txt", "w") as f:
                f.write(script)
            args[3:3] = ["--comment", path + ".txt"]
        subprocess.run(args, check=True)
        if marked:
            os.setxattr(path, ZONE, MODULE_MARK)
        return path

    def test_each_file_gets_the_modules_mark(self):
        cases = [
            # (name, script, module marked, mark every file must carry, readme's mark)
            ("marked", None, True, MODULE_MARK, MODULE_MARK),
            ("turned off", "MarkOfTheWeb=0\n", True, None, FILE_MARK),
            ("unmarked", None, False, None, FILE_MARK),
        ]
        for name, script, marked, every, readme in cases:
            with self.subTest(name):
                sfx = self.make(name.replace(" ", "-"), script, marked)
                ws = sfxlib.Workspace()
                self.addCleanup(ws.close)
                code, lines = sfxlib.run(sfx, ws.dest, args=("-s", "-d", ws.dest))
                self.assertEqual(code, 0, lines)
                tool, text = os.path.join(ws.dest, "bin", "tool.exe"), os.path.join(ws.dest, "readme.txt")
                self.assertEqual(os.getxattr(text, ZONE), readme)
                self.assertEqual(os.getxattr(text, EXTRA), b"kept")
                if every is None:
                    self.assertNotIn(ZONE, os.listxattr(tool))
                else:
                    self.assertEqual(os.getxattr(tool, ZONE), every)
                self.assertNotIn(ZONE, os.listxattr(os.path.join(ws.dest, "bin")), "folders get no mark")
                for f in (tool, text):
                    self.assertEqual(int(os.stat(f).st_mtime), 1600000000, f)


if __name__ == "__main__":
    unittest.main()
