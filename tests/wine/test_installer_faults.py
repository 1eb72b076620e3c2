"""What a Windows user trips over, tried as that user would under Wine: a
console Setup program in the temporary mode, a typo in the destination, a
cancelled install with SavePath, a wrong password, a destination past 260
characters, and a browser control that has no HTML engine behind it. Each
run is the real module with a script, driven through its windows; the
screenshots of each step go to build/artifacts/faults-*.png."""
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402
from test_script import parse_records  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
RECORDER = Path(__file__).resolve().parents[1] / "e2e" / "fixtures" / "record_run.c"
SAVED_KEY = r"HKCU\Software\Mossvik SFX"
START = f"title={winelib.START_TITLE}"
PASSWORD = "secret"  # the fixtures' test password
SCREEN_WIDTH = 1024  # winelib's Xvfb screen


def deep_folder(root, length):
    """A folder path under `root` (Windows form) of at least `length` characters."""
    path = root
    i = 0
    while len(path) < length:
        path += "\\segment%02d_abcdefghijklmnopqrstuvwxyz" % i
        i += 1
    return path


def winelib_tree(root):
    """Files under root by their '/' names, and empty folders as name/."""
    found = {}
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root).replace(os.sep, "/")
        prefix = "" if rel == "." else rel + "/"
        for name in files:
            found[prefix + name] = (Path(base) / name).read_bytes()
        if not dirs and not files and prefix:
            found[prefix] = None
    return found


class InstallerFaults(winelib.WineTestCase):
    window_manager = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bin = Path(cls.session.root) / "bin"
        cls.bin.mkdir()
        cls.recorder = winelib.cross_compile(RECORDER, cls.bin / "record_run.exe")

    def setUp(self):
        self.work = self.make_folder("faults")
        self.dest = self.work / "dest"
        self.dest.mkdir()
        self.record = self.work / "record.txt"
        self.log = self.work / "run.log"

    def make(self, script, files=None, name="setup.exe"):
        stage = self.work / ("stage-" + name)
        stage.mkdir()
        for rel, data in (files or {"data.txt": b"new data\n"}).items():
            path = stage / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            if data == b"@recorder":
                shutil.copy(self.recorder, path)
            else:
                path.write_bytes(data)
        comment = self.work / (name + ".script")
        comment.write_bytes(script.replace("\n", "\r\n").encode("cp1252"))
        out = self.work / name
        subprocess.run([sfxlib.PACKER, "sfx", "--module", str(WIN_MODULE), "--comment", str(comment), str(out),
                        str(stage) + "/"], check=True, stdout=subprocess.DEVNULL)
        return out

    def env(self, **extra):
        env = dict(self.session.env)
        env["MV_RECORD"] = winelib.windows_path(self.record)
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(self.log)
        env.update(extra)
        return env

    def spawn(self, sfx, args=(), env=None):
        process = self.session.spawn(sfx, args, cwd=self.dest, env=env or self.env())
        self.addCleanup(winelib.reap, process)
        return process

    def drive(self, *commands, timeout=90):
        code, out = self.session.drive(*commands, timeout=timeout)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def lines(self):
        return winelib.log_lines(self.log, "cp1252", "\\")

    def saved_value(self, name):
        code, out = self.session.wine(["reg", "query", SAVED_KEY])
        for line in out.splitlines():
            left, sep, data = line.strip().partition("    REG_SZ    ")
            if sep and left.lower() == name.lower():
                return data
        return None

    def temp_folder(self):
        code, out = self.session.wine(["cmd", "/c", "echo", "%TEMP%"])
        self.assertEqual(code, 0)
        windows = out.strip().splitlines()[-1]
        result = subprocess.run(["winepath", "-u", windows], env=self.session.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=60, check=True)
        return windows, Path(result.stdout.decode().strip())

    # --- the temporary mode --------------------------------------------------

    def test_temp_mode_with_a_console_setup_leaves_no_folder(self):
        windows_temp, temp = self.temp_folder()
        before = {n.lower() for n in os.listdir(temp)} if temp.exists() else set()
        sfx = self.make("TempMode\nSetup=setup.exe\n", files={"setup.exe": b"@recorder", "data.txt": b"x"})
        for _ in range(3):
            code, _ = self.session.finish(self.spawn(sfx, ["-s"]), timeout=120)
            self.assertEqual(code, 0)
        runs = parse_records(str(self.record))
        self.assertEqual(len(runs), 3, runs)
        # Every run found the same free name: none was left behind.
        for run in runs:
            self.assertEqual(run["cwd"].lower(), (windows_temp + "\\UlvSFX0").lower())
        after = {n.lower() for n in os.listdir(temp)}
        self.assertEqual(sorted(n for n in after - before if n.startswith("ulvsfx")), [])

    # --- a destination that cannot be entered --------------------------------

    def test_a_typo_in_the_destination_returns_to_the_field(self):
        sfx = self.make("Title=Tundra Setup\n")
        process = self.spawn(sfx)
        title = "title=Tundra Setup"
        self.drive("wait", title, "timeout=60000", "settext", "id=101", "value=Q:\\Tundra", "click", "id=1")
        box = self.drive("wait", "title=Error", "timeout=30000", "list")
        self.assertIn("Q:\\Tundra", box)
        self.assertIn("folder is not accessible:", box)  # with the system's reason after it
        self.session.screenshot("faults-typo-box")
        self.drive("wait", "title=Error", "click", "id=1", "gone")
        # Back at the start window, the destination field ready for a fix.
        state = self.drive("wait", title, "state", "id=101", "state", "id=1")
        self.assertEqual(state.count("enabled=1 visible=1"), 2, state)
        self.session.screenshot("faults-typo-back-at-the-field")
        self.drive("wait", title, "settext", "id=101", f"value={winelib.windows_path(self.dest)}", "click", "id=1")
        code, _ = self.session.finish(process, timeout=120)
        self.assertEqual(code, 0)
        self.assertEqual((self.dest / "data.txt").read_bytes(), b"new data\n")

    # --- SavePath -------------------------------------------------------------

    def test_a_cancelled_install_is_not_remembered(self):
        (self.dest / "data.txt").write_bytes(b"old\n")
        script_path = winelib.windows_path(self.work / "proposed")
        sfx = self.make(f"Path={script_path}\nSavePath\n")
        value = script_path.replace(":", "%").replace("\\", "%")
        process = self.spawn(sfx)
        self.drive("wait", START, "timeout=60000", "settext", "id=101", f"value={winelib.windows_path(self.dest)}",
                   "click", "id=1")
        self.drive("wait", f"title={winelib.REPLACE_TITLE}", "timeout=30000", "click", "id=113", "gone")
        self.drive("wait", START, "waittext", "id=1", "value=Close", "click", "id=1", "gone")
        code, _ = self.session.finish(process)
        self.assertEqual(code, 255)
        self.assertIsNone(self.saved_value(value))

        # The same install carried through is remembered.
        process = self.spawn(sfx)
        self.drive("wait", START, "timeout=60000", "settext", "id=101", f"value={winelib.windows_path(self.dest)}",
                   "click", "id=1")
        self.drive("wait", f"title={winelib.REPLACE_TITLE}", "timeout=30000", "click", "id=108", "gone")
        code, _ = self.session.finish(process)
        self.assertEqual(code, 0)
        self.assertEqual(self.saved_value(value), winelib.windows_path(self.dest))

    # --- a wrong password -----------------------------------------------------

    def password_run(self, typed):
        """Installs the encrypted fixture typing each password of `typed` in
        turn; returns the exit code and the texts of the boxes in between."""
        archive = sfxlib.fixture("encrypted29", str(self.work))
        sfx = sfxlib.make_sfx(archive, str(self.work), module=str(WIN_MODULE), name="secret.exe")
        process = self.spawn(sfx)
        self.drive("wait", START, "timeout=60000", "settext", "id=101", f"value={winelib.windows_path(self.dest)}",
                   "click", "id=1")
        prompt = f"title={winelib.PASSWORD_TITLE}"
        boxes = []
        for i, password in enumerate(typed):
            self.drive("wait", prompt, "timeout=30000", "settext", "id=101", f"value={password}", "click", "id=1",
                       "gone")
            if password != PASSWORD and i + 1 < len(typed):
                boxes.append(self.drive("wait", "title=Error", "timeout=30000", "list"))
                if i == 0:
                    self.session.screenshot("faults-wrong-password-box")
                self.drive("wait", "title=Error", "click", "id=1", "gone")
        return process, boxes

    def test_a_wrong_password_is_asked_again(self):
        process, boxes = self.password_run(["wrong", PASSWORD])
        code, _ = self.session.finish(process, timeout=120)
        self.assertEqual(code, 0, self.lines())
        self.assertEqual(len(boxes), 1)
        self.assertIn("Wrong password for docs\\readme.txt", boxes[0])
        self.assertEqual((self.dest / "docs" / "readme.txt").stat().st_size, 17)
        self.assertFalse(any(line.startswith("E ") for line in self.lines()), self.lines())

    def test_three_wrong_passwords_end_the_run_with_that_verdict(self):
        process, boxes = self.password_run(["wrong", "still wrong", "wrong again"])
        self.assertEqual(len(boxes), 2)
        self.drive("wait", START, "timeout=30000", "waittext", "id=1", "value=Close")
        self.session.screenshot("faults-wrong-password-verdict")
        self.drive("wait", START, "click", "id=1", "gone")
        code, _ = self.session.finish(process)
        self.assertEqual(code, 3)
        errors = [line for line in self.lines() if line.startswith("E ")]
        self.assertEqual(errors, ["E Wrong password for docs/readme.txt"])
        self.assertFalse((self.dest / "docs" / "readme.txt").exists())

    # --- long paths -----------------------------------------------------------

    def test_a_destination_past_260_characters_installs(self):
        target = deep_folder("C:\\deep", 321)
        sfx = self.make(f"Path={target}\n", files={"data.txt": b"deep\n", "sub/inner.txt": b"inner\n"})
        code, _ = self.session.finish(self.spawn(sfx, ["-s"]), timeout=120)
        self.assertEqual(code, 0, self.lines())
        unix = self.session.prefix / "drive_c" / Path(*target[3:].split("\\"))
        self.assertEqual((unix / "data.txt").read_bytes(), b"deep\n")
        self.assertEqual((unix / "sub" / "inner.txt").read_bytes(), b"inner\n")

    def test_a_long_name_in_a_message_box_wraps(self):
        sfx = self.make("Title=Deep Setup\n")
        process = self.spawn(sfx)
        self.drive("wait", "title=Deep Setup", "timeout=60000", "settext", "id=101",
                   f"value={deep_folder('Q:', 321)}", "click", "id=1")
        layout = winelib.parse_layout(self.drive("wait", "title=Error", "timeout=30000", "layout"))
        self.session.screenshot("faults-long-name-box")
        self.assertTrue(layout)
        for control in layout:
            self.assertLessEqual(control.screen[2], SCREEN_WIDTH, control)
        self.drive("wait", "title=Error", "click", "id=1", "gone")
        self.drive("wait", "title=Deep Setup", "click", "id=2", "gone")
        self.session.finish(process)

    # --- Cancel while extracting ----------------------------------------------

    def big_install(self):
        files = {f"docs/part{i:02d}.bin": os.urandom(262144) for i in range(40)}
        files["readme.txt"] = b"read me\n"
        return self.make("Title=Big Setup\nOverwrite=1\n", files=files)

    def test_a_confirmed_cancel_takes_away_what_the_install_made(self):
        (self.dest / "keep.txt").write_bytes(b"mine\n")
        (self.dest / "docs").mkdir()
        (self.dest / "docs" / "notes.txt").write_bytes(b"my notes\n")
        fresh = self.dest / "fresh" / "deeper"
        cases = [(self.dest, {"keep.txt": b"mine\n", "docs/notes.txt": b"my notes\n"}), (fresh, None)]
        sfx = self.big_install()
        for destination, left in cases:
            with self.subTest(destination=destination.name):
                process = self.spawn(sfx)
                title = "title=Big Setup"
                # Both clicks are posted: Cancel reaches the window while the
                # files are being written.
                self.drive("wait", title, "timeout=60000", "settext", "id=101",
                           f"value={winelib.windows_path(destination)}", "click", "id=1", "click", "id=2")
                question = self.drive("wait", "title=Stop", "timeout=30000", "list")
                self.assertIn("Stop the installation?", question)
                self.session.screenshot("faults-stop-question")
                self.drive("wait", "title=Stop", "click", "id=6", "gone")  # Yes
                code, _ = self.session.finish(process, timeout=120)
                self.assertEqual(code, 255)
                if left is None:
                    self.assertFalse((self.dest / "fresh").exists())
                else:
                    self.assertEqual(winelib_tree(destination), left)

    def test_a_cancel_answered_no_goes_on(self):
        process = self.spawn(self.big_install())
        title = "title=Big Setup"
        self.drive("wait", title, "timeout=60000", "settext", "id=101", f"value={winelib.windows_path(self.dest)}",
                   "click", "id=1", "click", "id=2")
        self.drive("wait", "title=Stop", "timeout=30000", "click", "id=7", "gone")  # No
        code, _ = self.session.finish(process, timeout=120)
        self.assertEqual(code, 0)
        self.assertEqual(len(os.listdir(self.dest / "docs")), 40)
        self.assertEqual((self.dest / "readme.txt").read_bytes(), b"read me\n")

    # --- a browser control without an engine -----------------------------------

    def test_the_start_window_comes_at_once_without_an_engine(self):
        sfx = self.make("Title=Engine Setup\nText\n{\n<h1>Engine</h1><p>Fast &amp; small</p>\n}\n")
        started = time.monotonic()
        process = self.spawn(sfx, env=self.env(WINEDLLOVERRIDES=winelib.WITH_BROWSER_CONTROL))
        text = self.drive("wait", "title=Engine Setup", "timeout=60000", "gettext", "id=103")
        elapsed = time.monotonic() - started
        time.sleep(0.5)  # let the window manager draw the frame
        self.session.screenshot("faults-no-engine-start-window")
        # Wine's start-up and the window take a few seconds; one document
        # wait would take ten.
        self.assertLess(elapsed, 8.0)
        self.assertIn("Engine", text)
        self.drive("wait", "title=Engine Setup", "click", "id=2", "gone")
        self.session.finish(process)


if __name__ == "__main__":
    import unittest
    unittest.main()
