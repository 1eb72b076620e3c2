"""The Windows installer's own steps under Wine, as installer users expect
them: a silent run that never waits (replace, password, switches /D=,
/log=, /overwrite=), the window that says the install is done, the rename
prompt's focus, tabbing into the start text, and the relaunch with full
rights for a destination the user cannot write to. Screenshots go to
build/artifacts/steps-*.png."""
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
START = f"title={winelib.START_TITLE}"


class InstallerSteps(winelib.WineTestCase):
    window_manager = True

    def setUp(self):
        self.work = self.make_folder("steps")
        self.dest = self.work / "dest"
        self.dest.mkdir()
        self.log = self.work / "run.log"

    def make(self, script="", files=None, name="setup.exe"):
        stage = self.work / ("stage-" + name)
        stage.mkdir()
        for rel, data in (files or {"data.txt": b"new data\n"}).items():
            path = stage / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        command = [sfxlib.PACKER, "sfx", "--module", str(WIN_MODULE)]
        if script:
            comment = self.work / (name + ".script")
            comment.write_bytes(script.replace("\n", "\r\n").encode("cp1252"))
            command += ["--comment", str(comment)]
        out = self.work / name
        subprocess.run(command + [str(out), str(stage) + "/"], check=True, stdout=subprocess.DEVNULL)
        return out

    def spawn(self, sfx, args=(), env=None):
        process = self.session.spawn(sfx, args, cwd=self.dest, env=env)
        self.addCleanup(winelib.reap, process)
        return process

    def silent(self, sfx, args=("/s",), env=None):
        """Runs to its end; a window left waiting fails the test by the time limit."""
        return self.session.finish(self.spawn(sfx, args, env=env), timeout=60)[0]

    def drive(self, *commands, timeout=90):
        code, out = self.session.drive(*commands, timeout=timeout)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def lines(self, path=None):
        return winelib.log_lines(path or self.log, "cp1252", "\\")

    # --- silent runs ------------------------------------------------------------

    def test_a_silent_run_replaces_without_asking(self):
        (self.dest / "data.txt").write_bytes(b"old\n")
        self.assertEqual(self.silent(self.make()), 0)
        self.assertEqual((self.dest / "data.txt").read_bytes(), b"new data\n")

    def test_overwrite_on_the_command_line_wins_over_the_script(self):
        (self.dest / "data.txt").write_bytes(b"old\n")
        sfx = self.make("Overwrite=1\n", files={"data.txt": b"new data\n", "more.txt": b"more\n"})
        self.assertEqual(self.silent(sfx, ("/s", "/overwrite=skip")), 0)
        self.assertEqual((self.dest / "data.txt").read_bytes(), b"old\n")
        self.assertEqual((self.dest / "more.txt").read_bytes(), b"more\n")

    def test_a_silent_run_without_the_password_ends_with_a_line(self):
        archive = sfxlib.fixture("encrypted29", str(self.work))
        sfx = sfxlib.make_sfx(archive, str(self.work), module=str(WIN_MODULE), name="secret.exe")
        code = self.silent(sfx, ("/s", f"/log={winelib.windows_path(self.log)}"))
        self.assertEqual(code, 3)
        errors = [line for line in self.lines() if line.startswith("E ")]
        self.assertEqual(errors, ["E No password for docs/readme.txt: a silent run cannot ask for it"])

    def test_errors_in_a_silent_run_end_it_with_their_code(self):
        archive = sfxlib.fixture("crc", str(self.work))
        sfx = sfxlib.make_sfx(archive, str(self.work), module=str(WIN_MODULE), name="crc.exe")
        self.assertEqual(self.silent(sfx), 3)

    def test_destination_and_log_switches(self):
        target = self.work / "chosen place"
        sfx = self.make("Path=C:\\Elsewhere\n")
        log = self.work / "my log.txt"
        code = self.silent(sfx, ("/s", f"/log={winelib.windows_path(log)}", f"/D={winelib.windows_path(target)}"))
        self.assertEqual(code, 0)
        self.assertEqual((target / "data.txt").read_bytes(), b"new data\n")
        self.assertFalse((self.session.prefix / "drive_c" / "Elsewhere").exists())
        self.assertIn("I Extracting data.txt", self.lines(log))

    def test_a_folder_that_cannot_be_entered_in_a_silent_run(self):
        code = self.silent(self.make(), ("/s", f"/log={winelib.windows_path(self.log)}", "/D=Q:\\Tundra"))
        self.assertEqual(code, 1)
        self.assertTrue(any("folder is not accessible" in line for line in self.lines()), self.lines())

    # --- the end of an install the user watched ---------------------------------

    def test_a_finished_install_with_a_text_says_where_it_went(self):
        sfx = self.make("Title=Tundra Setup\nText=<h1>Tundra</h1><p>Fast &amp; small</p>\n")
        process = self.spawn(sfx)
        title = "title=Tundra Setup"
        self.drive("wait", title, "timeout=60000", "settext", "id=101", f"value={winelib.windows_path(self.dest)}",
                   "click", "id=1")
        info = self.drive("wait", title, "waittext", "id=1", "value=Close", "gettext", "id=103")
        self.assertIn("The files are installed in " + winelib.windows_path(self.dest), info)
        time.sleep(0.5)
        self.session.screenshot("steps-finished")
        self.drive("wait", title, "click", "id=1", "gone")
        self.assertEqual(self.session.finish(process)[0], 0)

    def test_a_long_install_keeps_the_last_lines_whole_and_logs_them_all(self):
        # The window drops its oldest lines once it holds a thousand rows or
        # so (each row of the rich edit costs memory under Wine); the log
        # keeps every line.
        count = 1600
        files = {f"f{i:04d}.txt": b"x" for i in range(1, count + 1)}
        sfx = self.make("Title=Long Setup\nText=Many small files\n", files=files)
        process = self.spawn(sfx, (f"/log={winelib.windows_path(self.log)}",))
        title = "title=Long Setup"
        self.drive("wait", title, "timeout=60000", "settext", "id=101", f"value={winelib.windows_path(self.dest)}",
                   "click", "id=1")
        info = self.drive("wait", title, "timeout=120000", "waittext", "id=1", "value=Close", "timeout=120000",
                          "gettext", "id=103")
        self.drive("wait", title, "click", "id=1", "gone")
        self.assertEqual(self.session.finish(process)[0], 0)
        shown = [line.strip("\r") for line in info.splitlines() if line.strip("\r") and not line.startswith("window ")]
        # The text starts with a whole line, and not with the first file's.
        self.assertRegex(shown[0], r"^Extracting f\d{4}\.txt$", info[:200])
        self.assertGreater(int(shown[0][len("Extracting f"):][:4]), 1, info[:200])
        logged = [line for line in self.lines() if line.startswith("I Extracting ")]
        self.assertEqual(logged, [f"I Extracting f{i:04d}.txt" for i in range(1, count + 1)])
        self.assertEqual(len(list(self.dest.iterdir())), count + 1)  # and the install's record

    def test_a_hidden_install_shown_for_its_errors_has_its_last_lines(self):
        # The script's Silent=1 keeps the window hidden while it installs
        # (its lines wait unseen, the oldest let go); an error shows it at the
        # end, with the last lines whole and in order, then the error line.
        count = 2000
        files = {f"f{i:04d}.txt": b"x" for i in range(1, count + 1)}
        files["zz/CON.txt"] = b"y"  # the last entry: refused, a device name
        sfx = self.make("Title=Hidden Setup\nSilent=1\n", files=files)
        process = self.spawn(sfx, (f"/log={winelib.windows_path(self.log)}",))
        self.drive("wait", "title=Error", "timeout=120000", "click", "id=1", "gone")
        title = "title=Hidden Setup"
        info = self.drive("wait", title, "waittext", "id=1", "value=Close", "gettext", "id=103")
        # The end of the text is in view: the error line, bold dark red.
        _, red = self.session.screenshot_showing("steps-hidden-shown", (160, 0, 0))
        self.drive("wait", title, "click", "id=1", "gone")
        self.assertEqual(self.session.finish(process)[0], 9)
        self.assertGreater(red, 0)
        logged = [line[2:] for line in self.lines()]
        self.assertEqual(logged[-1], "Cannot create zz/CON.txt: the name is a device of Windows")
        self.assertEqual(len(logged), count + 3)  # and the folder's line, the file's line
        # The text (as far as the driver reads it) starts with a whole line,
        # at least the window's 500 rows and at most a thousand or so before
        # the end, and goes on as the log does, line for line.
        shown = [line.strip("\r") for line in info.splitlines() if not line.startswith("window ")][:-1]
        first = shown[0]
        self.assertRegex(first, r"^Extracting f\d{4}\.txt$", info[:200])
        self.assertGreater(logged.index(first), len(logged) - 1100, first)
        self.assertLessEqual(logged.index(first), len(logged) - 500, first)
        self.assertEqual(shown, logged[logged.index(first):][:len(shown)], info[:400])

    def test_a_finished_install_without_a_text_closes(self):
        process = self.spawn(self.make())
        self.session.press_install()
        self.assertEqual(self.session.finish(process, timeout=60)[0], 0)

    # --- prompts and the start text ---------------------------------------------

    def test_the_rename_prompt_focuses_the_new_name(self):
        demo = self.spawn(winelib.helper("ui_demo.exe"), ["rename", "readme.txt"])
        title = f"title={winelib.RENAME_TITLE}"
        out = self.drive("wait", title, "timeout=60000", "focus", "getsel", "id=102")
        self.session.screenshot("steps-rename-focus")
        self.assertIn("focus=102", out)
        self.assertIn("0,10", out)  # the new name selected, ready to be typed over
        self.drive("wait", title, "click", "id=2", "gone")
        self.session.finish(demo)

    def test_tabbing_into_the_start_text_selects_nothing(self):
        process = self.spawn(self.make("Title=Tab Setup\nText=Some words to read\n"))
        title = "title=Tab Setup"
        self.drive("wait", title, "timeout=60000")
        for _ in range(8):
            self.drive("wait", title, "nextctl")
            time.sleep(0.3)  # the posted move, then the posted deselection
            if "focus=103" in self.drive("wait", title, "focus"):
                break
        else:
            self.fail("the start text never got the focus")
        selection = self.drive("wait", title, "getsel", "id=103").strip().splitlines()[-1]
        start, end = map(int, selection.split(","))
        self.assertEqual(start, end, selection)
        self.session.screenshot("steps-tab-into-text")
        self.drive("wait", title, "click", "id=2", "gone")
        self.session.finish(process)

    # --- the picture at 96 and 144 DPI --------------------------------------------

    def pixel(self, png, x, y):
        out = subprocess.run(["convert", str(png), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                             stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
        return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out).groups())

    def test_the_picture_fills_its_frame_at_96_and_144_dpi(self):
        sfx = self.make("Title=Picture Setup\n")
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                self.session.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                                   "REG_DWORD", "/d", str(dpi), "/f"])
                process = self.spawn(sfx)
                title = "title=Picture Setup"
                layout = winelib.parse_layout(self.drive("wait", title, "timeout=60000", "layout"))
                picture = next(c for c in layout if c.id == 105)
                info = next(c for c in layout if c.id == 103)
                progress = next(c for c in layout if c.id == 104)
                # Its frame runs from the text's top to the progress bar's
                # bottom, in dialog units, at any DPI.
                self.assertLessEqual(abs(picture.top - info.top), 2, (dpi, picture, info))
                self.assertLessEqual(abs(picture.bottom - progress.bottom), 2, (dpi, picture, progress))
                time.sleep(0.5)
                png = self.session.screenshot(f"steps-picture-{dpi}dpi")
                left, top, right, bottom = picture.screen
                face = self.pixel(png, right + 3, bottom - 3)  # the dialog beside the frame
                # The picture reaches its frame's corners and stays inside.
                for x, y in ((left + 2, top + 2), (right - 3, bottom - 3), (right - 3, top + 2)):
                    self.assertNotEqual(self.pixel(png, x, y), face, (dpi, x, y, picture))
                self.drive("wait", title, "click", "id=2", "gone")
                self.session.finish(process)
        self.session.wine(["reg", "delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f"])

    # --- a destination this user cannot write to ------------------------------

    def test_an_unwritable_destination_runs_the_module_again_with_full_rights(self):
        # R: is a folder nobody may write to, root included (/proc), and the
        # process is told it is a standard user (every Wine user is elevated).
        dosdevices = self.session.prefix / "dosdevices" / "r:"
        if not dosdevices.exists():
            os.symlink("/proc", dosdevices)
        # Wine's registry has no "runas" verb for programs: the one Windows
        # has (run the program itself) is added.
        self.session.wine(["reg", "add", r"HKCR\exefile\shell\runas\command", "/ve", "/d", '"%1" %*', "/f"])
        env = dict(self.session.env, MOSSVIK_SFX_LIMITED_USER="1")
        process = self.spawn(self.make("Title=Rights Setup\n"), env=env)
        title = "title=Rights Setup"
        first = self.drive("wait", title, "timeout=60000", "settext", "id=101", "value=R:\\Tundra", "click", "id=1")
        # The second run presses Install itself with the chosen folder; it
        # cannot write there either and says so.
        self.drive("wait", "title=Error", "timeout=60000", "click", "id=1", "gone")
        second = self.drive("wait", title, "timeout=30000", "gettext", "id=101")
        self.session.screenshot("steps-relaunched")
        pid = re.compile(r"pid=(\d+)")
        self.assertNotEqual(pid.search(first).group(1), pid.search(second).group(1))
        self.assertEqual(second.strip().splitlines()[-1], "R:\\Tundra")
        self.drive("wait", title, "click", "id=2", "gone")
        # The first run ends with the second one's code (a user break).
        self.assertEqual(self.session.finish(process, timeout=60)[0], 255)


if __name__ == "__main__":
    import unittest
    unittest.main()
