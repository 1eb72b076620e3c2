"""Existing files under the Windows module: the replace and rename prompts
answered through their dialogs give the same tree as the Linux module fed
the same answers on standard input."""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"


def prepare(dest):
    dest.mkdir()
    for name in ("one.txt", "two.txt", "three.txt"):
        (dest / name).write_bytes(b"old")
    os.chmod(dest / "one.txt", 0o444)  # read-only files are replaced too


class ReplacePrompts(winelib.WineTestCase):
    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def test_yes_no_rename_like_linux(self):
        work = self.make_folder("replace")
        archive = sfxlib.fixture("existing", str(work))
        linux_dest = work / "linux"
        prepare(linux_dest)
        # Answers on standard input: not an unattended run (-s asks nothing).
        code, lines = sfxlib.run(sfxlib.make_sfx(archive, str(work)), str(linux_dest), args=("-d", "."),
                                 stdin=b"y\nn\nr\nrenamed.txt\n")
        self.assertEqual(code, 0, lines)
        # The file answered No is not announced as extracted.
        self.assertIn("Extracting one.txt", lines)
        self.assertNotIn("Extracting two.txt", lines)

        win_dest = work / "windows"
        prepare(win_dest)
        sfx = sfxlib.make_sfx(archive, str(work), module=str(WIN_MODULE), name="setup.exe")
        log = work / "windows.log"
        env = dict(self.session.env)
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
        process = self.session.spawn(sfx, [], cwd=win_dest, env=env)
        self.addCleanup(winelib.reap, process)
        self.session.press_install()
        title = f"title={winelib.REPLACE_TITLE}"
        name = self.drive("wait", title, "timeout=60000", "gettext", "id=101")
        self.assertIn("one.txt", name)
        # The buttons must be there and enabled before the picture is taken.
        self.assertIn("enabled=1 visible=1", self.drive("wait", title, "state", "id=113"))
        self.session.screenshot("replace-prompt-module")
        self.drive("wait", title, "click", "id=108", "gone")          # Yes
        self.assertIn("two.txt", self.drive("wait", title, "gettext", "id=101"))
        self.drive("wait", title, "click", "id=109", "gone")          # No
        self.drive("wait", title, "click", "id=110")                   # Rename
        self.drive("wait", f"title={winelib.RENAME_TITLE}", "settext", "id=102", "value=renamed.txt",
                   "click", "id=1", "gone")
        status, _ = self.session.finish(process, timeout=120)
        self.assertEqual(status, 0)
        logged = log.read_bytes().decode("cp1252").splitlines()
        self.assertIn("I Extracting one.txt", logged)
        self.assertNotIn("I Extracting two.txt", logged)
        os.chmod(linux_dest / "one.txt", 0o644)
        self.assertEqual(sfxlib.tree(str(win_dest)), sfxlib.tree(str(linux_dest)))


if __name__ == "__main__":
    unittest.main()
