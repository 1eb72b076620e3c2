"""Undoing installs on the Windows module under Wine: a stop at the replace
prompt takes the install back (tree compare); Uninstall= leaves
uninstall.exe and the entry of the system's list of programs (read back
with reg query); the uninstaller, silent and with its question, removes what
the install made, keeps what was changed, removes the entry and, through its
copy in the temporary folder, itself. Screenshots go to
build/artifacts/undo-*.png."""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
SCRIPT = "Uninstall=Demo App, Acme Makers\r\n"


def files_of(root):
    return {str(p.relative_to(root)): (None if p.is_dir() else p.read_bytes()) for p in sorted(root.rglob("*"))}


class Undo(winelib.WineTestCase):
    window_manager = True

    def setUp(self):
        self.work = self.make_folder("undo")

    def make(self, files, script=SCRIPT, name="setup.exe"):
        stage = self.work / ("stage-" + name)
        for rel, data in files.items():
            path = stage / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        comment = self.work / (name + ".script")
        comment.write_bytes(script.encode("cp1252"))
        out = self.work / name
        sfxlib.subprocess.run([sfxlib.PACKER, "sfx", "-q", "--module", str(WIN_MODULE), "--comment", str(comment),
                               str(out), str(stage) + "/"], check=True)
        return out

    def drive(self, *commands, timeout=90):
        code, out = self.session.drive(*commands, timeout=timeout)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def entry(self, dest):
        """(root, key) of the entry the install record names."""
        for line in (dest / sfxlib.RECORD).read_text("latin-1").splitlines():
            if line.startswith("G "):
                root, key, _ = line[2:].split(" ")
                return root, key.replace("%20", " ")
        self.fail("the record names no entry")

    def install(self, dest, files):
        sfx = self.make(files)
        code, _ = self.session.finish(self.session.spawn(sfx, ["/s", "/D=" + winelib.windows_path(dest)],
                                                         cwd=self.work), timeout=120)
        self.assertEqual(code, 0)

    def wait_gone(self, path, seconds=30):
        deadline = time.monotonic() + seconds
        while path.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        return not path.exists()

    def test_a_cancel_at_the_replace_prompt_leaves_the_tree_as_it_was(self):
        dest = self.work / "dest-stop"
        dest.mkdir()
        (dest / "two.txt").write_bytes(b"old")
        before = files_of(dest)
        sfx = sfxlib.make_sfx(sfxlib.fixture("existing", str(self.work)), str(self.work), module=str(WIN_MODULE),
                              name="existing.exe")
        process = self.session.spawn(sfx, [], cwd=dest)
        self.addCleanup(winelib.reap, process)
        self.session.press_install()
        self.drive("wait", f"title={winelib.REPLACE_TITLE}", "timeout=60000", "click", "id=113", "gone")
        start = f"title={winelib.START_TITLE}"
        self.drive("wait", start, "timeout=30000", "waittext", "id=1", "value=Close")
        self.drive("wait", start, "click", "id=1")
        status, _ = self.session.finish(process, timeout=60)
        self.assertEqual(status, 255)
        self.assertEqual(files_of(dest), before)

    def test_a_confirmed_stop_brings_replaced_files_back(self):
        # Files the install replaces, set aside until it finishes: a stop while
        # it writes puts them back, and removes what it made.
        dest = self.work / "dest-replaced"
        (dest / "docs").mkdir(parents=True)
        (dest / "readme.txt").write_bytes(b"the old readme\r\n")
        (dest / "docs" / "part00.bin").write_bytes(b"the old part\r\n")
        before = files_of(dest)
        files = {f"docs/part{i:02d}.bin": bytes([i]) * 262144 for i in range(40)}
        files["readme.txt"] = b"read me\n"
        sfx = self.make(files, "Title=Big Setup\r\nOverwrite=1\r\n", name="big.exe")
        process = self.session.spawn(sfx, [], cwd=dest)
        self.addCleanup(winelib.reap, process)
        # Both clicks are posted: Cancel reaches the window while files are written.
        self.drive("wait", "title=Big Setup", "timeout=60000", "click", "id=1", "click", "id=2")
        self.drive("wait", "title=Stop", "timeout=30000", "click", "id=6", "gone")  # Yes
        code, _ = self.session.finish(process, timeout=120)
        self.assertEqual(code, 255)
        self.assertEqual(files_of(dest), before)

    def test_entry_and_silent_uninstall(self):
        dest = self.work / "app"
        self.install(dest, {"a.txt": b"a\n", "sub/b.txt": b"b\n"})
        self.assertTrue((dest / "uninstall.exe").exists())
        root, key = self.entry(dest)
        full = ("HKEY_LOCAL_MACHINE\\" if root == "HKLM" else "HKEY_CURRENT_USER\\") + key
        program = winelib.windows_path(dest / "uninstall.exe")
        expected = {
            "DisplayName": "Demo App",
            "Publisher": "Acme Makers",
            "InstallLocation": winelib.windows_path(dest),
            "UninstallString": f'"{program}"',
            "QuietUninstallString": f'"{program}" /s',
            "DisplayIcon": program,
            "EstimatedSize": "0x1",
        }
        for value, data in expected.items():
            with self.subTest(value=value):
                self.assertEqual(self.session.reg_query(full, value), data)
        (dest / "sub" / "b.txt").write_bytes(b"changed\n")
        code, _ = self.session.finish(self.session.spawn(dest / "uninstall.exe", ["/s"], cwd=self.work), timeout=60)
        self.assertEqual(code, 1)  # a warning: the changed file was kept
        self.assertTrue(self.wait_gone(dest / "uninstall.exe"), files_of(dest))
        self.assertEqual(files_of(dest), {"sub": None, "sub/b.txt": b"changed\n"})
        self.assertIsNone(self.session.reg_query(full, "DisplayName"))

    def test_uninstall_with_its_question(self):
        dest = self.work / "app-asked"
        self.install(dest, {"a.txt": b"a\n"})
        root, key = self.entry(dest)
        process = self.session.spawn(dest / "uninstall.exe", [], cwd=self.work)
        self.addCleanup(winelib.reap, process)
        self.drive("wait", "title=Uninstall", "timeout=60000")
        time.sleep(0.5)
        self.session.screenshot("undo-uninstall-question")
        self.drive("wait", "title=Uninstall", "click", "id=6", "gone")
        self.drive("wait", "title=Uninstall", "timeout=60000")
        time.sleep(0.5)
        self.session.screenshot("undo-uninstall-done")
        self.drive("wait", "title=Uninstall", "close")
        code, _ = self.session.finish(process, timeout=60)
        self.assertEqual(code, 0)
        self.assertTrue(self.wait_gone(dest))
        full = ("HKEY_LOCAL_MACHINE\\" if root == "HKLM" else "HKEY_CURRENT_USER\\") + key
        self.assertIsNone(self.session.reg_query(full, "DisplayName"))


if __name__ == "__main__":
    import unittest
    unittest.main()
