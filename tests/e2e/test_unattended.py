"""Unattended and scripted runs of the Linux module, and what it checks
before writing: -s never waits and never asks a person, existing files kept
and said under -s, --accept, a declined license said, questions and answers
logged when standard input is no terminal, the replace question with both
files' size and date, --wait and a Setup that cannot
start, no shortcut and no Setup after an error, --info, the free-space check,
and TERM=dumb without carriage returns."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402
from test_terminal import run_on_terminal  # noqa: E402


def run(sfx, cwd, args, stdin=b"", env=None):
    e = dict(os.environ, NO_COLOR="1")
    e.update(env or {})
    p = subprocess.run([sfx, *args], cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=e, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class Unattended(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)
        self.home = os.path.join(self.ws.root, "home")
        os.makedirs(self.home)
        self.env = {"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                    "XDG_DESKTOP_DIR": os.path.join(self.home, "Desktop")}

    def fixture_sfx(self, scenario):
        return sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)

    def scripted(self, script, files=None, name="setup"):
        stage = os.path.join(self.ws.root, "stage-" + name)
        for rel, data in (files or {"data.txt": b"data\n"}).items():
            path = os.path.join(stage, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            if data.startswith(b"#!"):
                os.chmod(path, 0o755)
        comment = os.path.join(self.ws.root, name + ".script")
        with open(comment, "wb") as f:
            f.write(script.encode())
        out = os.path.join(self.ws.root, name)
        subprocess.run([sfxlib.PACKER, "sfx", "-q", "--module", sfxlib.MODULE, "--comment", comment, out,
                        stage + "/"], check=True)
        return out

    def old_files(self):
        for n in ("one.txt", "two.txt", "three.txt"):
            with open(os.path.join(self.ws.dest, n), "wb") as f:
                f.write(b"old")

    def test_silent_over_existing_files_keeps_and_says(self):
        # (arguments, exit code, two.txt afterwards, a line said)
        cases = [
            (["-s"], 1, b"old", "Kept the existing two.txt (-s asks nothing; --overwrite=all replaces)"),
            (["-s"], 1, b"old", "Nothing was extracted: every file exists and was kept"),
            (["-s", "--overwrite=all"], 0, b"new two\n", None),
        ]
        for args, code, two, said in cases:
            with self.subTest(args=args, said=said):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                self.old_files()
                got, out, err = run(self.fixture_sfx("existing"), self.ws.dest, args, stdin=b"y\ny\ny\n")
                self.assertEqual(got, code, err)
                self.assertEqual(sfxlib.tree(self.ws.dest)["two.txt"], two)
                self.assertNotIn("Replace?", err)
                # A file kept is not announced as extracted; a replaced one is.
                self.assertEqual("Extracting two.txt" in err.splitlines(), two != b"old", err)
                if said:
                    self.assertIn(said, err.splitlines())

    def test_silent_on_a_terminal_never_waits(self):
        # The password question has no answer: one error line, Cancel, no hang
        # (the terminal is typed nothing). After errors, no "Press Enter".
        for scenario, code, said in (("encrypted29", 255, "no answer to the password question: -s asks no question"),
                                     ("crc", 3, "CRC failed in bad.txt")):
            with self.subTest(scenario=scenario):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                got, out = run_on_terminal(self.fixture_sfx(scenario), self.ws.dest, ["-s"], timeout=30)
                text = out.decode("utf-8", "replace")
                self.assertEqual(got, code, text)
                self.assertIn(said, text)
                self.assertNotIn("Press Enter", text)

    def test_license_accept_decline_and_logged_answers(self):
        sfx = self.scripted("Title=T\nLicense=Terms\n{\nYou agree.\n}\n")
        dest = os.path.join(self.ws.root, "out")
        # (arguments, standard input, exit code, installed, lines said)
        cases = [
            (["-d", dest, "--accept"], b"", 0, True, []),
            (["-d", dest], b"n\n", 255, False,
             ['mossvik-sfx: asked "Accept [y] / Decline [n]:", read "n"',
              "The license was declined: nothing was installed"]),
            ([], b"y\n" + dest.encode() + b"\n", 0, True,
             ['mossvik-sfx: asked "Accept [y] / Decline [n]:", read "y"',
              f'mossvik-sfx: asked "Destination folder [{self.ws.dest}]:", read "{dest}"']),
        ]
        for args, stdin, code, installed, said in cases:
            with self.subTest(args=args, stdin=stdin):
                if os.path.exists(dest):
                    subprocess.run(["rm", "-rf", dest], check=True)
                got, out, err = run(sfx, self.ws.dest, args, stdin=stdin, env=self.env)
                self.assertEqual(got, code, err)
                self.assertEqual(os.path.exists(os.path.join(dest, "data.txt")), installed, err)
                for line in said:
                    self.assertIn(line, err.splitlines())
                self.assertEqual(out, "")

    def test_replace_question_shows_both_files(self):
        self.old_files()
        os.utime(os.path.join(self.ws.dest, "one.txt"), (0, 1700000000))
        got, out, err = run(self.fixture_sfx("existing"), self.ws.dest, ["-d", "."], stdin=b"n\nn\nn\n")
        self.assertEqual(got, 1, err)
        asked = [line for line in err.splitlines() if line.startswith("mossvik-sfx: asked ")]
        self.assertEqual(len(asked), 3, err)
        when = time.strftime("%Y-%m-%d %H:%M", time.localtime(1700000000))
        self.assertIn(f"one.txt   existing: 3 bytes, modified on {when}   new:      8 bytes, modified on "
                      "2021-06-15 10:20", asked[0])
        self.assertTrue(asked[0].endswith('[c]ancel:", read "n"'), asked[0])

    def test_script_folders_are_shown_with_slashes(self):
        sfx = self.scripted("Path=.\\saved\\sub\nDelete=old\\*.txt\n")
        got, out, err = run(sfx, self.ws.root, [], stdin=b"\n", env=self.env)
        self.assertEqual(got, 0, err)
        self.assertIn('"  1) saved/sub Destination folder [saved/sub]:", read ""', err)
        self.assertNotIn("\\", err)
        self.assertTrue(os.path.exists(os.path.join(self.ws.root, "saved", "sub", "data.txt")))

    def test_setup_wait_and_failures(self):
        setup = b"#!/bin/sh\necho ran >> \"$HOME/setup-ran\"\nexit 7\n"
        # (script, arguments, exit code, Setup ran, a line said)
        cases = [
            ("Setup=setup.sh\n", ["-s", "--wait"], 7, True, None),
            ("Setup=setup.sh\n", ["-s"], 0, True, None),
            ("Setup=missing.sh\n", ["-s"], 2, False, "Cannot start the setup program missing.sh"),
        ]
        for i, (script, args, code, ran, said) in enumerate(cases):
            with self.subTest(script=script, args=args):
                marker = os.path.join(self.home, "setup-ran")
                if os.path.exists(marker):
                    os.remove(marker)
                sfx = self.scripted(script, {"setup.sh": setup, "data.txt": b"d"}, name=f"s{i}")
                dest = os.path.join(self.ws.root, f"d{i}")
                got, out, err = run(sfx, self.ws.root, args + ["-d", dest], env=self.env)
                self.assertEqual(got, code, err)
                if ran and "--wait" not in args:
                    for _ in range(100):  # not waited for: give it time
                        if os.path.exists(marker):
                            break
                        subprocess.run(["sleep", "0.05"])
                self.assertEqual(os.path.exists(marker), ran, err)
                if said:
                    self.assertEqual(err.splitlines()[-1], said)

    def test_no_shortcut_and_no_setup_after_an_error(self):
        setup = b"#!/bin/sh\ntouch \"$HOME/setup-ran\"\n"
        sfx = self.scripted("Setup=setup.sh\nShortcut=D, setup.sh, , , Tool\n",
                            {"setup.sh": setup, "data.txt": b"d", "more.txt": b"m"})
        os.makedirs(os.path.join(self.ws.dest, "data.txt"))  # a folder where a file goes: an error
        got, out, err = run(sfx, self.ws.dest, ["-s", "--overwrite=all"], env=self.env)
        self.assertEqual(got, 9, err)
        self.assertIn("No shortcut made and no setup program run, because of the errors above", err.splitlines())
        self.assertTrue(os.path.exists(os.path.join(self.ws.dest, "more.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.home, "setup-ran")))
        self.assertFalse(os.path.exists(os.path.join(self.home, "Desktop")))

    def test_heading_after_an_error_has_its_own_line(self):
        sfx = self.scripted("Title=Tool\n", {"data.txt": b"d", "more.txt": b"m"})
        os.makedirs(os.path.join(self.ws.dest, "data.txt"))  # a folder where a file goes: an error
        got, out = run_on_terminal(sfx, self.ws.dest, ["-s", "--overwrite=all"], env=self.env)
        self.assertEqual(got, 9, out)
        text = out.replace(b"\x1b[1m", b"").replace(b"\x1b[0m", b"")
        at = text.index(b"Tool\r\n====")
        self.assertIn(text[at - 1:at], (b"\n", b"\r"), text)

    def test_info_describes_the_installer(self):
        sfx = self.scripted("Title=Example Tool\nPath=/opt/example\nLisence=typo\nLicense=Terms\n{\na\nb\n}\n"
                            "Setup=run.sh --first\n", {"run.sh": b"#!/bin/sh\n", "doc/readme": b"12345"})
        got, out, err = run(sfx, self.ws.dest, ["--info"])
        self.assertEqual(got, 0, err)
        self.assertEqual(out.splitlines(), [
            "Title:     Example Tool",
            "Size:      15 bytes unpacked, the archive %d bytes" % (os.path.getsize(sfx) - os.path.getsize(
                sfxlib.MODULE)),
            "Entries:   3 (2 files, 1 folders)",
            "Archive:   whole",
            "Module:    mossvik-sfx 1.0",
            "Script:",
            "  Title=Example Tool",
            "  Path=/opt/example",
            "  License=Terms (2 lines)",
            "  Setup=run.sh --first",
        ])
        self.assertEqual(sfxlib.tree(self.ws.dest), {})

    def test_checks_before_writing(self):
        # (fixture, arguments, exit code, a line said, installed)
        cases = [
            ("claims_a_petabyte", ["-s"], 5, "Not enough free space for ", False),
            ("claims_a_petabyte", ["-s", "--no-space-check"], None, None, True),
            ("truncated", ["-s", "--no-space-check"], 3, "The archive is cut short", False),
        ]
        for scenario, args, code, said, installed in cases:
            with self.subTest(scenario=scenario, args=args):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                got, out, err = run(self.fixture_sfx(scenario), self.ws.dest, args)
                if code is not None:
                    self.assertEqual(got, code, err)
                if said:
                    self.assertEqual(len([line for line in err.splitlines() if line.startswith(said)]), 1, err)
                else:
                    self.assertNotIn("free space", err)
                self.assertEqual(sfxlib.tree(self.ws.dest) != {}, installed, err)

    def test_dumb_terminal_gets_plain_lines(self):
        for term, carriage in (("dumb", False), ("xterm", True)):
            with self.subTest(term=term):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                got, out = run_on_terminal(self.fixture_sfx("nested"), self.ws.dest, ["-s"], env={"TERM": term})
                self.assertEqual(got, 0, out)
                # The terminal turns each line end into \r\n; a bar redraws with a lone \r.
                self.assertEqual(b"\r" in out.replace(b"\r\n", b""), carriage, out[-300:])

    def test_help_names_the_file_that_was_run(self):
        sfx = self.fixture_sfx("nested")
        got, out, err = run(sfx, self.ws.dest, ["--help"])
        self.assertEqual(got, 0, err)
        self.assertTrue(out.startswith(f"Usage: {sfx} [OPTION]... [--] [ARGUMENT]...\n"), out[:200])
        self.assertNotIn("SETUP", out)


if __name__ == "__main__":
    unittest.main()
