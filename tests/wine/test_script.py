"""The installer script on the Windows module under Wine: the saved
destination in the registry, Presetup and Setup (the recording program built
for Windows), the temporary mode under the system's temporary folder, Delete
and Overwrite, the license window, the start window's title and text, and
shortcuts made through the shell-link object in Wine's special folders and
read back through it."""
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
LINK_READER = winelib.FIXTURES / "read_link.c"
SAVED_KEY = r"HKCU\Software\Mossvik SFX"


class WindowsScript(winelib.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bin = Path(cls.session.root) / "bin"
        cls.bin.mkdir()
        cls.recorder = winelib.cross_compile(RECORDER, cls.bin / "record_run.exe")
        cls.link_reader = cls.bin / "read_link.exe"
        subprocess.run([winelib.CROSS_CC, "-O2", "-Wall", "-Werror", "-static-libgcc", "-o", str(cls.link_reader),
                        str(LINK_READER), "-lole32", "-luuid", "-lshell32"], check=True)

    def setUp(self):
        self.work = self.make_folder("script")
        self.dest = self.work / "dest"
        self.dest.mkdir()
        self.record = self.work / "record.txt"

    def unix_path(self, windows):
        result = subprocess.run(["winepath", "-u", windows], env=self.session.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=60, check=True)
        return Path(result.stdout.decode().strip())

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
        # The trailing '/' packs the stage folder's contents, not the folder.
        subprocess.run([sfxlib.PACKER, "sfx", "--module", str(WIN_MODULE), "--comment", str(comment), str(out),
                        str(stage) + "/"], check=True, stdout=subprocess.DEVNULL)
        return out

    def env(self, **extra):
        env = dict(self.session.env)
        env["MV_RECORD"] = winelib.windows_path(self.record)
        env.update(extra)
        return env

    def run_silent(self, sfx, args=("-s",), cwd=None, env=None):
        process = self.session.spawn(sfx, args, cwd=cwd or self.dest, env=env or self.env())
        self.addCleanup(winelib.reap, process)
        code, _ = self.session.finish(process, timeout=120)
        return code

    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def wait_for_records(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            runs = parse_records(str(self.record))
            if len(runs) >= count and all(r["end"] for r in runs):
                return runs
            time.sleep(0.1)
        return parse_records(str(self.record))

    def saved_value(self, name):
        """The data of a value under the saved-destinations key (names hold
        spaces, so the listing is cut at its type column)."""
        code, out = self.session.wine(["reg", "query", SAVED_KEY])
        for line in out.splitlines():
            left, sep, data = line.strip().partition("    REG_SZ    ")
            if sep and left.lower() == name.lower():
                return data
        return None

    def temp_folder(self):
        code, out = self.session.wine(["cmd", "/c", "echo", "%TEMP%"])
        self.assertEqual(code, 0)
        return out.strip().splitlines()[-1]

    # --- Path, SavePath and the registry ------------------------------------

    def test_program_files_destination_saved_in_the_registry(self):
        sfx = self.make("Path=Mossvik Test\nSavePath\n")
        self.assertEqual(self.run_silent(sfx), 0)
        installed = self.session.prefix / "drive_c" / "Program Files" / "Mossvik Test" / "data.txt"
        self.assertEqual(installed.read_bytes(), b"new data\n")
        value = "C%%Program Files%Mossvik Test"
        self.assertEqual(self.saved_value(value), r"C:\Program Files\Mossvik Test")

        edited = self.work / "edited"
        code, _ = self.session.wine(["reg", "add", SAVED_KEY, "/v", value, "/d", winelib.windows_path(edited), "/f"])
        self.assertEqual(code, 0)
        self.assertEqual(self.run_silent(sfx), 0)
        self.assertEqual((edited / "data.txt").read_bytes(), b"new data\n")

    # --- Presetup and Setup -------------------------------------------------

    def test_presetup_and_setup_with_the_command_line_tail(self):
        pre = self.work / "presetup.exe"
        shutil.copy(self.recorder, pre)
        script = (f"Presetup=\"{winelib.windows_path(pre)}\" first \"two words\"\n"
                  "Setup=setup.exe --installed\n")
        sfx = self.make(script, files={"setup.exe": b"@recorder", "data.txt": b"x"}, name="installer.exe")
        self.assertEqual(self.run_silent(sfx, args=("-s", "tail-arg")), 0)
        runs = self.wait_for_records(2)
        self.assertEqual([r["run"] for r in runs], ["presetup", "setup"], runs)
        dest = winelib.windows_path(self.dest)
        self.assertEqual(runs[0]["args"], ["first", "two words", "-s", "tail-arg"])
        self.assertEqual(runs[0]["cwd"].lower(), dest.lower())
        self.assertEqual(runs[0]["see"], [])  # before the extraction
        self.assertEqual(runs[1]["args"], ["--installed", "-s", "tail-arg"])
        self.assertEqual(runs[1]["cwd"].lower(), dest.lower())
        # The install's record is made final as the module ends, while the
        # program it started may already look.
        self.assertEqual([n for n in runs[1]["see"] if not n.startswith(sfxlib.RECORD)], ["data.txt", "setup.exe"])
        self.assertEqual(runs[1]["env"].lower(), ("sfxname=" + winelib.windows_path(sfx)).lower())

    def test_setup_of_an_inf_file_uses_the_install_verb(self):
        inf = ("[Version]\r\nSignature=\"$Windows NT$\"\r\n\r\n[DefaultInstall]\r\nAddReg=Example.Reg\r\n\r\n"
               "[Example.Reg]\r\nHKCU,\"Software\\Mossvik Inf Test\",\"Installed\",0,\"yes\"\r\n")
        sfx = self.make("Setup=example.inf\n", files={"example.inf": inf.encode()})
        self.assertEqual(self.run_silent(sfx), 0)
        self.session.wait_idle()
        code, out = self.session.wine(["reg", "query", r"HKCU\Software\Mossvik Inf Test", "/v", "Installed"])
        self.assertEqual(code, 0, out)
        self.assertIn("yes", out)

    def test_presetup_without_extension_and_missing_programs(self):
        pre = self.work / "check.exe"
        shutil.copy(self.recorder, pre)
        script = f"Presetup={winelib.windows_path(pre)[:-4]}\nPresetup=absent-check\n"
        sfx = self.make(script)
        self.assertEqual(self.run_silent(sfx), 0)
        self.assertEqual([r["run"] for r in self.wait_for_records(1)], ["check"])
        self.assertTrue((self.dest / "data.txt").exists())

    # --- TempMode -----------------------------------------------------------

    def test_temp_mode_waits_for_setup_and_removes_the_folder(self):
        temp = self.temp_folder()
        unix_temp = self.unix_path(temp)
        (unix_temp / "UlvSFX0").mkdir(parents=True, exist_ok=True)
        self.addCleanup(shutil.rmtree, unix_temp / "UlvSFX0", True)
        sfx = self.make("TempMode\nSetup=setup.exe\n", files={"setup.exe": b"@recorder", "data.txt": b"x"})
        self.assertEqual(self.run_silent(sfx, env=self.env(MV_RECORD_SLEEP_MS="1500")), 0)
        runs = parse_records(str(self.record))  # the module waited: complete at once
        self.assertEqual(len(runs), 1, runs)
        self.assertTrue(runs[0]["end"])
        self.assertEqual(runs[0]["cwd"].lower(), (temp + "\\UlvSFX1").lower())
        self.assertEqual(runs[0]["see"], ["data.txt", "setup.exe"])
        self.assertFalse((unix_temp / "UlvSFX1").exists())
        self.assertTrue((unix_temp / "UlvSFX0").exists())

    def test_temp_mode_question_answered_no(self):
        sfx = self.make("TempMode=Extract into a temporary folder?,Example question\nSetup=setup.exe\n",
                        files={"setup.exe": b"@recorder", "data.txt": b"x"})
        unix_temp = self.unix_path(self.temp_folder())
        before = set(os.listdir(unix_temp)) if unix_temp.exists() else set()
        process = self.session.spawn(sfx, [], cwd=self.dest, env=self.env())
        self.addCleanup(winelib.reap, process)
        self.drive("wait", "title=Example question", "timeout=60000")
        self.session.screenshot("script-tempmode-question")
        self.drive("wait", "title=Example question", "click", "id=7", "gone")  # No
        code, _ = self.session.finish(process)
        self.assertEqual(code, 255)
        after = set(os.listdir(unix_temp)) if unix_temp.exists() else set()
        self.assertEqual(sorted(n for n in after - before if n.lower().startswith("ulvsfx")), [])
        self.assertEqual(parse_records(str(self.record)), [])

    # --- Delete and Overwrite -----------------------------------------------

    def test_delete_old_files_and_overwrite(self):
        (self.dest / "old").mkdir()
        for rel in ("old/a.txt", "old/b.log", "data.txt"):
            (self.dest / rel).write_bytes(b"old data\n")
        victim = self.work / "victim.txt"
        victim.write_bytes(b"keep")
        script = ("Overwrite=2\nDelete=old\\*.txt\nDelete=..\\victim.txt\n"
                  f"Delete={winelib.windows_path(victim)}\n")
        sfx = self.make(script, files={"data.txt": b"new data\n", "old/new.txt": b"fresh\n"})
        self.assertEqual(self.run_silent(sfx), 0)
        self.assertFalse((self.dest / "old" / "a.txt").exists())
        self.assertEqual((self.dest / "old" / "b.log").read_bytes(), b"old data\n")
        self.assertEqual((self.dest / "old" / "new.txt").read_bytes(), b"fresh\n")
        self.assertEqual((self.dest / "data.txt").read_bytes(), b"old data\n")  # skipped
        self.assertEqual(victim.read_bytes(), b"keep")

        sfx = self.make("Overwrite=1\n", files={"data.txt": b"new data\n"}, name="replace.exe")
        self.assertEqual(self.run_silent(sfx), 0)
        self.assertEqual((self.dest / "data.txt").read_bytes(), b"new data\n")

    def test_delete_of_a_running_program_moves_it_aside_until_restart(self):
        busy = self.dest / "busy.exe"
        shutil.copy(self.recorder, busy)
        (self.dest / "busy.exe.0.tmp").write_bytes(b"taken")  # the next free number is used
        holder = self.session.spawn(busy, [], cwd=self.dest, env=self.env(MV_RECORD_SLEEP_MS="8000"))
        self.addCleanup(winelib.reap, holder)
        self.assertEqual(len(self.poll_started()), 1)  # running, its image mapped
        sfx = self.make("Delete=busy.exe\n")
        self.assertEqual(self.run_silent(sfx), 0)
        self.assertFalse(busy.exists())
        self.assertTrue((self.dest / "busy.exe.1.tmp").exists())
        code, out = self.session.wine(["reg", "query", r"HKLM\System\CurrentControlSet\Control\Session Manager",
                                       "/v", "PendingFileRenameOperations"])
        self.assertIn("busy.exe.1.tmp", out.lower())
        self.session.finish(holder, timeout=60)

    def poll_started(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            runs = parse_records(str(self.record))
            if runs:
                return runs
            time.sleep(0.1)
        return []

    # --- License, title and text --------------------------------------------

    def test_license_declined_then_accepted(self):
        script = "Title=Example Installer\nText=First line\nLicense=Example terms\n{\nYou agree.\n}\n"
        sfx = self.make(script)
        process = self.session.spawn(sfx, [], cwd=self.dest, env=self.env())
        self.addCleanup(winelib.reap, process)
        out = self.drive("wait", "title=Example terms", "timeout=60000", "gettext", "id=101")
        self.assertIn("You agree.", out)
        self.session.screenshot("script-license")
        self.drive("wait", "title=Example terms", "click", "id=2", "gone")  # Decline
        code, _ = self.session.finish(process)
        self.assertEqual(code, 255)
        self.assertEqual(os.listdir(self.dest), [])

        process = self.session.spawn(sfx, [], cwd=self.dest, env=self.env())
        self.addCleanup(winelib.reap, process)
        self.drive("wait", "title=Example terms", "timeout=60000", "click", "id=1", "gone")  # Accept
        text = self.drive("wait", "title=Example Installer", "timeout=60000", "gettext", "id=103")
        self.assertIn("First line", text)
        self.session.screenshot("script-start-window")
        # Install; the window the text was read in then says the install is
        # done, until Close.
        self.drive("wait", "title=Example Installer", "click", "id=1", "waittext", "id=1", "value=Close")
        self.drive("wait", "title=Example Installer", "click", "id=1", "gone")
        code, _ = self.session.finish(process)
        self.assertEqual(code, 0)
        self.assertTrue((self.dest / "data.txt").exists())

    # --- Shortcuts ----------------------------------------------------------

    def test_shortcuts_of_each_kind(self):
        script = ("Shortcut=P, app.exe --start, Example Group, Starts the app, Example App, app.ico\n"
                  "Shortcut=S, readme.txt, , , Read me\n"
                  "Shortcut=T, app.exe --tray, , , Tray.LNK\n"
                  "Shortcut=D, app.exe /x\n")
        sfx = self.make(script, files={"app.exe": b"@recorder", "app.ico": b"ico", "readme.txt": b"r"})
        self.assertEqual(self.run_silent(sfx), 0)
        code, out = self.session.run(self.link_reader, ["folders"])
        self.assertEqual(code, 0, out)
        folders = winelib.values(out)
        dest = winelib.windows_path(self.dest)
        expected = [
            (folders["programs"] + r"\Example Group\Example App.lnk",
             {"path": dest + r"\app.exe", "arguments": "--start", "description": "Starts the app",
              "icon": "app.ico", "workdir": dest}),
            (folders["startmenu"] + r"\Read me.lnk", {"path": dest + r"\readme.txt", "arguments": ""}),
            (folders["startup"] + r"\Tray.LNK", {"path": dest + r"\app.exe", "arguments": "--tray"}),
            (folders["desktop"] + r"\x.lnk", {"path": dest + r"\app.exe", "arguments": "/x"}),
        ]
        for link, want in expected:
            with self.subTest(link=link):
                code, out = self.session.run(self.link_reader, [link])
                self.assertEqual(code, 0, f"{link} cannot be read: {out}")
                got = winelib.values(out)
                for key, value in want.items():
                    self.assertEqual(got[key].lower(), value.lower(), key)


if __name__ == "__main__":
    import unittest
    unittest.main()
