"""The installer script end to end on the Linux module: destinations and the
saved path, replace policy, Delete, Presetup and Setup (a small recording
program), the temporary mode, the license, shortcuts as .desktop files, and
the title and text. Every run has its own HOME with its own XDG folders and
temporary folder, so nothing touches the machine's."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

NOBODY = 65534
RECORDER_SOURCE = os.path.join(os.path.dirname(__file__), "fixtures", "record_run.c")


def build_recorder(out_dir):
    path = os.path.join(out_dir, "record_run")
    subprocess.run(["cc", "-O2", "-Wall", "-Werror", "-o", path, RECORDER_SOURCE], check=True)
    return path


def parse_records(path):
    """The recorder's runs: a list of {"run", "cwd", "args", "see", "env", "end"}."""
    runs = []
    if not os.path.exists(path):
        return runs
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            key, _, value = line.partition(" ")
            if key == "run":
                runs.append({"run": value, "args": [], "see": [], "end": False})
            elif key in ("arg", "see"):
                runs[-1][key + "s" if key == "arg" else "see"].append(value)
            elif key == "end":
                runs[-1]["end"] = True
            else:
                runs[-1][key] = value
    return runs


class ScriptRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tools = sfxlib.tempfile.mkdtemp(prefix="mv-e2e-script-tools-")
        os.chmod(cls.tools, 0o755)
        cls.recorder = build_recorder(cls.tools)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tools, ignore_errors=True)

    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.home = os.path.join(self.ws.root, "home")
        self.tmp = os.path.join(self.ws.root, "tmp")
        self.record = os.path.join(self.ws.root, "record.txt")
        for d in (self.home, self.tmp):
            os.makedirs(d)
        self.env = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_DESKTOP_DIR": os.path.join(self.home, "Desktop"),
            "TMPDIR": self.tmp,
            "MV_RECORD": self.record,
        }

    def tearDown(self):
        self.ws.close()

    def make(self, script, files=None, name="setup"):
        """A self-extracting file of `files` ({name: bytes}, or the recorder
        as b"@recorder") with `script` as its comment."""
        stage = os.path.join(self.ws.root, "stage-" + name)
        os.makedirs(stage)
        for rel, data in (files or {"data.txt": b"new data\n"}).items():
            path = os.path.join(stage, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if data == b"@recorder":
                shutil.copy(self.recorder, path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
        comment = os.path.join(self.ws.root, name + ".script")
        with open(comment, "wb") as f:
            f.write(script.encode())
        out = os.path.join(self.ws.root, name)
        subprocess.run([sfxlib.PACKER, "sfx", "--module", sfxlib.MODULE, "--comment", comment, out, stage + "/"],
                       check=True, stdout=subprocess.DEVNULL)
        return out

    def run_sfx(self, sfx, args=("-s",), stdin=b"", cwd=None, env=None):
        e = dict(self.env)
        e.update(env or {})
        if os.geteuid() != 0:
            return sfxlib.run(sfx, cwd or self.ws.dest, args, stdin, env=e)
        # Root installs under /opt: run as an ordinary user instead, so that
        # the program-files folder is the temporary HOME's.
        for base, dirs, files in os.walk(self.ws.root):
            for n in [base] + [os.path.join(base, x) for x in dirs + files]:
                os.lchown(n, NOBODY, NOBODY)
        return sfxlib.run("setpriv", cwd or self.ws.dest,
                          (f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--", sfx, *args),
                          stdin, env=e)

    def program_files(self, *parts):
        return os.path.join(self.home, ".local", "share", *parts)

    def wait_for_records(self, count, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            runs = parse_records(self.record)
            if len(runs) >= count and all(r["end"] for r in runs):
                return runs
            time.sleep(0.05)
        return parse_records(self.record)

    # --- Path and SavePath ---------------------------------------------------

    def test_path_under_program_files_and_saved_path(self):
        sfx = self.make("Path=Mossvik Test\nSavePath\n")
        code, lines = self.run_sfx(sfx)
        self.assertEqual(code, 0, lines)
        first = self.program_files("Mossvik Test")
        self.assertEqual(sfxlib.tree(first), {"data.txt": b"new data\n"})
        saved = os.path.join(self.home, ".config", "mossvik-sfx", "destinations")
        name = first.replace("/", "%")
        with open(saved, encoding="utf-8") as f:
            self.assertIn(name + "\t" + first + "\n", f.read())

        # The user types another folder: it is saved, and the next run's
        # prompt offers it.
        typed = os.path.join(self.ws.root, "typed")
        code, lines = self.run_sfx(sfx, args=(), stdin=(typed + "\n").encode())
        self.assertEqual(code, 0, lines)
        self.assertTrue(os.path.exists(os.path.join(typed, "data.txt")))
        os.remove(os.path.join(typed, "data.txt"))
        code, lines = self.run_sfx(sfx, args=(), stdin=b"\n")  # Enter keeps what the field offers
        self.assertEqual(code, 0, lines)
        self.assertTrue(os.path.exists(os.path.join(typed, "data.txt")), lines)

        # An edited saved value wins.
        edited = os.path.join(self.ws.root, "edited")
        with open(saved, "w", encoding="utf-8") as f:
            f.write(name + "\t" + edited + "\n")
        code, lines = self.run_sfx(sfx)
        self.assertEqual(code, 0, lines)
        self.assertTrue(os.path.exists(os.path.join(edited, "data.txt")))

    def test_a_stopped_install_is_not_remembered(self):
        sfx = self.make("Path=Mossvik Test\nSavePath\n")
        first = self.program_files("Mossvik Test")
        os.makedirs(first)
        with open(os.path.join(first, "data.txt"), "wb") as f:
            f.write(b"old\n")
        saved = os.path.join(self.home, ".config", "mossvik-sfx", "destinations")

        def remembered():
            if not os.path.exists(saved):
                return False
            with open(saved, encoding="utf-8") as f:
                return first.replace("/", "%") + "\t" in f.read()

        # Not silent (-s asks nothing): Enter keeps the destination, then
        # Cancel at the replace question.
        code, lines = self.run_sfx(sfx, args=(), stdin=b"\nc\n")
        self.assertEqual(code, 255, lines)
        self.assertFalse(remembered())
        code, lines = self.run_sfx(sfx, args=(), stdin=b"\ny\n")
        self.assertEqual(code, 0, lines)
        self.assertTrue(remembered())

    def test_path_forms(self):
        cases = [
            (".\\rel\\dir", os.path.join(self.ws.dest, "rel", "dir")),
            (os.path.join(self.ws.root, "abs").replace("/", "\\"), os.path.join(self.ws.root, "abs")),
            ("\"Quoted App\"", self.program_files("Quoted App")),
            ("%HOME%\\fromenv", os.path.join(self.home, "fromenv")),
        ]
        for i, (value, where) in enumerate(cases):
            sfx = self.make(f"Path={value}\n", name=f"forms{i}")
            code, lines = self.run_sfx(sfx)
            self.assertEqual(code, 0, (value, lines))
            self.assertTrue(os.path.exists(os.path.join(where, "data.txt")), (value, where))

    # --- Overwrite -----------------------------------------------------------

    def test_overwrite_values_over_an_existing_tree(self):
        cases = [("Overwrite=1", b"", b"new data\n"), ("Overwrite", b"", b"new data\n"),
                 ("Overwrite=2", b"", b"old data\n"), ("Overwrite=0", b"n\n", b"old data\n"),
                 ("Overwrite=0", b"y\n", b"new data\n")]
        for i, (command, answers, result) in enumerate(cases):
            dest = os.path.join(self.ws.root, f"over{i}")
            os.makedirs(dest)
            with open(os.path.join(dest, "data.txt"), "wb") as f:
                f.write(b"old data\n")
            sfx = self.make(f"Path=.\\over{i}\n{command}\n", name=f"sfx-over{i}")
            # Not unattended (-s asks nothing): Enter keeps the destination, then the answers.
            code, lines = self.run_sfx(sfx, args=(), stdin=b"\n" + answers, cwd=self.ws.root)
            with open(os.path.join(dest, "data.txt"), "rb") as f:
                self.assertEqual(f.read(), result, (command, answers, code, lines))

    # --- Delete --------------------------------------------------------------

    def test_delete_runs_before_extraction_and_stays_inside(self):
        old = os.path.join(self.ws.dest, "old")
        os.makedirs(os.path.join(old, "tree"))
        for rel in ("old/a.txt", "old/b.log", "old/tree/x.txt"):
            with open(os.path.join(self.ws.dest, rel), "wb") as f:
                f.write(b"old")
        victim = os.path.join(self.ws.root, "victim.txt")
        with open(victim, "wb") as f:
            f.write(b"keep")
        script = ("Path=.\\dest\nDelete=old\\*.txt\nDelete=old\\tree\nDelete=..\\victim.txt\n"
                  f"Delete={victim}\nDelete=old\\..\\..\\victim.txt\n")
        sfx = self.make(script, files={"old/new.txt": b"fresh\n"})
        code, lines = self.run_sfx(sfx, cwd=self.ws.root)
        self.assertEqual(code, 0, lines)
        t = sfxlib.tree(self.ws.dest)
        self.assertNotIn("old/a.txt", t)
        self.assertNotIn("old/tree", t)
        self.assertEqual(t["old/b.log"], b"old")
        self.assertEqual(t["old/new.txt"], b"fresh\n")  # extracted after the deletion
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep")

    # --- Presetup and Setup --------------------------------------------------

    def test_presetup_and_setup_get_the_tail_and_their_folder(self):
        pre = os.path.join(self.ws.root, "presetup")
        shutil.copy(self.recorder, pre)
        script = f"Presetup=\"{pre}\" first \"two words\"\nSetup=setup --installed\n"
        sfx = self.make(script, files={"setup": b"@recorder", "data.txt": b"x"})
        os.chmod(pre, 0o755)
        code, lines = self.run_sfx(sfx, args=("-s", "tail-arg"))
        self.assertEqual(code, 0, lines)
        runs = self.wait_for_records(2)
        self.assertEqual([r["run"] for r in runs], ["presetup", "setup"], runs)
        pre_run, setup_run = runs
        self.assertEqual(pre_run["args"], ["first", "two words", "-s", "tail-arg"])
        self.assertEqual(pre_run["cwd"], self.ws.dest)
        self.assertEqual(pre_run["see"], [])  # before the extraction
        self.assertTrue(pre_run["end"])
        self.assertEqual(setup_run["args"], ["--installed", "-s", "tail-arg"])
        self.assertEqual(setup_run["cwd"], self.ws.dest)
        # The install's record is made final as the module ends, while the
        # program it started may already look.
        self.assertEqual([n for n in setup_run["see"] if not n.startswith(sfxlib.RECORD)], ["data.txt", "setup"])
        self.assertEqual(setup_run["env"], "sfxname=" + os.path.realpath(sfx))

    def test_presetup_exe_name_and_missing_programs(self):
        pre = os.path.join(self.ws.root, "check.exe")
        shutil.copy(self.recorder, pre)
        os.chmod(pre, 0o644)  # an execute bit is added when missing
        script = (f"Presetup={pre[:-4]}\nPresetup={self.ws.root}/absent.exe\nSetup=absent-setup\n")
        sfx = self.make(script)
        code, lines = self.run_sfx(sfx)
        # A Presetup that is not there is passed over; a Setup that cannot be
        # started is an error line and no success.
        self.assertEqual(code, 2, lines)
        self.assertEqual(lines[-1], "Cannot start the setup program absent-setup")
        self.assertEqual([r["run"] for r in self.wait_for_records(1)], ["check"])
        self.assertTrue(os.path.exists(os.path.join(self.ws.dest, "data.txt")))

    def test_a_document_opens_through_xdg_open_as_one_argument(self):
        # A stand-in xdg-open on PATH records what it is given.
        bin_dir = os.path.join(self.ws.root, "bin")
        os.makedirs(bin_dir)
        shutil.copy(self.recorder, os.path.join(bin_dir, "xdg-open"))
        doc = os.path.join(self.ws.root, "read me; $(touch pwned).txt")
        with open(doc, "wb") as f:
            f.write(b"doc")
        sfx = self.make(f"Presetup=\"{doc}\"\n")
        code, lines = self.run_sfx(sfx, env={"PATH": bin_dir + os.pathsep + os.environ["PATH"]})
        self.assertEqual(code, 0, lines)
        runs = self.wait_for_records(1)
        self.assertEqual([(r["run"], r["args"]) for r in runs], [("xdg-open", [doc])])
        self.assertFalse(os.path.exists(os.path.join(self.ws.dest, "pwned")))

    def test_setup_does_not_run_after_a_failed_extraction(self):
        os.makedirs(os.path.join(self.ws.dest, "data.txt", "in-the-way"))
        sfx = self.make("Overwrite=1\nSetup=setup\n", files={"setup": b"@recorder", "data.txt": b"x"})
        code, lines = self.run_sfx(sfx, stdin=b"\n")
        self.assertNotEqual(code, 0, lines)
        time.sleep(0.5)
        self.assertEqual(parse_records(self.record), [])

    # --- TempMode ------------------------------------------------------------

    def test_temp_mode_runs_setup_in_a_fresh_folder_and_removes_it(self):
        os.makedirs(os.path.join(self.tmp, "UlvSFX0"))  # a first run's folder still exists
        sfx = self.make("TempMode\nSetup=setup\n", files={"setup": b"@recorder", "data.txt": b"x"})
        code, lines = self.run_sfx(sfx, env={"MV_RECORD_SLEEP_MS": "400"}, stdin=b"")
        self.assertEqual(code, 0, lines)
        runs = parse_records(self.record)
        self.assertEqual(len(runs), 1, runs)
        self.assertEqual(runs[0]["cwd"], os.path.join(self.tmp, "UlvSFX1"))
        self.assertEqual(runs[0]["see"], ["data.txt", "setup"])
        self.assertTrue(runs[0]["end"])  # waited for
        self.assertEqual(sorted(os.listdir(self.tmp)), ["UlvSFX0"])  # removed; the other one kept

    def test_temp_mode_question(self):
        sfx = self.make("TempMode=Extract into a temporary folder?,Example\nSetup=setup\n",
                        files={"setup": b"@recorder", "data.txt": b"x"})
        code, lines = self.run_sfx(sfx, args=(), stdin=b"n\n")
        self.assertEqual(code, 255, lines)
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(parse_records(self.record), [])

        code, lines = self.run_sfx(sfx, args=(), stdin=b"y\n")
        self.assertEqual(code, 0, lines)
        self.assertEqual(parse_records(self.record)[0]["cwd"], os.path.join(self.tmp, "UlvSFX0"))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_temp_folder_removed_after_a_fatal_stop(self):
        # The same file twice: the second asks to replace the first, and a
        # Cancel there ends the run through the fatal-error wait.
        stage = os.path.join(self.ws.root, "stage")
        os.makedirs(stage)
        data = os.path.join(stage, "data.txt")
        with open(data, "wb") as f:
            f.write(b"x")
        comment = os.path.join(self.ws.root, "script.txt")
        with open(comment, "wb") as f:
            f.write(b"TempMode\nOverwrite=0\nSetup=setup\n")
        sfx = os.path.join(self.ws.root, "twice")
        subprocess.run([sfxlib.PACKER, "sfx", "--module", sfxlib.MODULE, "--comment", comment, sfx, stage + "/"],
                       check=True, stdout=subprocess.DEVNULL)
        # The packer refuses one name twice: the entry block is repeated here.
        image = open(sfx, "rb").read()
        pos = image.index(b"Ulv!\x1a\x07\x00") + 7
        entry = None
        while pos + 7 <= len(image):
            kind, flags = image[pos + 2], int.from_bytes(image[pos + 3:pos + 5], "little")
            size = int.from_bytes(image[pos + 5:pos + 7], "little")
            if flags & 0x8000 or kind in (0x74, 0x7A):  # entry and service blocks carry their data's size
                size += int.from_bytes(image[pos + 7:pos + 11], "little")
            if kind == 0x74:
                entry = (pos, pos + size)
            pos += size
        with open(sfx, "wb") as f:
            f.write(image[:entry[1]] + image[entry[0]:entry[1]] + image[entry[1]:])
        code, lines = self.run_sfx(sfx, args=(), stdin=b"c\n")  # not -s: the replace question is asked
        self.assertEqual(code, 255, lines)
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(parse_records(self.record), [])

    # --- License -------------------------------------------------------------

    def test_license_accepted_and_declined(self):
        script = "License=Example terms\n{\n<b>You</b> agree.\n}\nSetup=setup\n"
        sfx = self.make(script, files={"setup": b"@recorder", "data.txt": b"x"})
        code, lines = self.run_sfx(sfx, args=(), stdin=b"n\n")
        self.assertEqual(code, 255, lines)
        self.assertIn("Example terms", lines)
        self.assertTrue(any("You agree." in line for line in lines), lines)
        self.assertEqual(os.listdir(self.ws.dest), [])

        code, lines = self.run_sfx(sfx, args=(), stdin=b"y\n\n")
        self.assertEqual(code, 0, lines)
        self.assertTrue(os.path.exists(os.path.join(self.ws.dest, "data.txt")))
        self.assertEqual(len(self.wait_for_records(1)), 1)

        # Silent: no license window at all.
        shutil.rmtree(self.ws.dest)
        os.makedirs(self.ws.dest)
        code, lines = self.run_sfx(sfx)
        self.assertEqual(code, 0, lines)
        self.assertNotIn("Example terms", lines)

    # --- Shortcuts -----------------------------------------------------------

    def test_shortcuts_of_each_kind(self):
        desktop = os.path.join(self.home, "Schreibtisch")
        os.makedirs(os.path.join(self.home, ".config"))
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('# written by the test\nXDG_DESKTOP_DIR="$HOME/Schreibtisch"\n')
        script = ("Shortcut=P, app --start \"\"a b\"\", Example Group, Starts the app, Example App, app.png\n"
                  "Shortcut=S, readme.txt, , , Read me\n"
                  "Shortcut=T, app --tray, , , Tray, , terminal\n"
                  "Shortcut=D, app /x\n")
        sfx = self.make(script, files={"app": b"#!/bin/sh\nexit 0\n", "app.png": b"png", "readme.txt": b"r"})
        env = {"XDG_DESKTOP_DIR": ""}
        code, lines = self.run_sfx(sfx, env=env)
        self.assertEqual(code, 0, lines)
        apps = os.path.join(self.home, ".local", "share", "applications")
        dest = self.ws.dest

        def entry(path):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            self.assertTrue(text.startswith("[Desktop Entry]\n"), text)
            return dict(line.split("=", 1) for line in text.splitlines()[1:] if "=" in line)

        p = entry(os.path.join(apps, "Example Group", "Example App.desktop"))
        self.assertEqual(p["Exec"], f"{dest}/app --start \"a b\"")
        self.assertEqual((p["Name"], p["Comment"], p["Icon"], p["Path"]),
                         ("Example App", "Starts the app", f"{dest}/app.png", dest))
        s = entry(os.path.join(apps, "Read me.desktop"))
        self.assertEqual(s["Exec"], f"xdg-open {dest}/readme.txt")
        t = entry(os.path.join(self.home, ".config", "autostart", "Tray.desktop"))
        self.assertEqual(t["Exec"], f"{dest}/app --tray")
        # "terminal" in the seventh field: a command-line program.
        self.assertEqual((p["Terminal"], s["Terminal"], t["Terminal"]), ("false", "false", "true"))
        d_path = os.path.join(desktop, "x.desktop")
        d = entry(d_path)
        self.assertEqual(d["Exec"], f"{dest}/app /x")
        self.assertTrue(os.stat(d_path).st_mode & 0o100)

    # --- Title and Text ------------------------------------------------------

    def test_title_and_text_are_shown(self):
        script = "Title=Example Installer\nText=First line\nText\n{\n<b>Second</b> part\n}\n"
        sfx = self.make(script)
        code, lines = self.run_sfx(sfx, args=(), stdin=b"\n")
        self.assertEqual(code, 0, lines)
        self.assertIn("Example Installer", lines)
        at = lines.index("Example Installer")
        shown = "\n".join(lines[at:])
        self.assertIn("First line", shown)
        self.assertIn("Second part", shown)
        self.assertLess(shown.index("First line"), shown.index("Second part"))
        self.assertNotIn("<b>", shown)


if __name__ == "__main__":
    unittest.main()
