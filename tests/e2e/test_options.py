"""The Linux module's options end to end: a table of command lines and what
each must give (exit code, files, what is on standard output and error), the
target created two levels deep, reinstalling over an existing tree unattended,
listing and checking without extracting, passwords from a file or the
environment, and a wrong then right password typed on a terminal."""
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


class Options(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)

    def fresh(self):
        self.ws.close()
        self.ws = sfxlib.Workspace()

    def sfx(self, scenario):
        return sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)

    def test_table_of_command_lines(self):
        # (arguments, stdin, exit code, extracted?, a text on stdout, a text on stderr, none on stderr)
        rows = [
            (["--help"], b"", 0, False, "--overwrite=WHEN", None, None),
            (["-h"], b"", 0, False, "Exit status:", None, None),
            (["--version"], b"", 0, False, "mossvik-sfx ", None, None),
            (["-s"], b"", 0, True, None, "Extracting root.bin", None),
            (["-s", "-q"], b"", 0, True, None, None, "Extracting"),
            (["-s", "-v"], b"", 0, True, None, "Extracting many/file013.txt", None),
            (["-s", "--no-color", "--noexec"], b"", 0, True, None, "Extracting", None),
            # A path ending in /s is a path, and goes to the setup programs:
            # without -s the destination is asked, and the input has ended.
            (["/some/where/s"], b"", 255, False, None, "no answer to the destination folder question", None),
            (["--overwrite=sometimes"], b"", 2, False, None, "--overwrite takes ask, all or skip", None),
            (["-s", "--list"], b"", 0, False, "top/sub/deep.txt", None, "Extracting"),
            (["-s", "--check"], b"", 0, False, "top/sub/deep.txt", None, "Extracting"),
            # An unknown long option is refused; the setup program's own go after "--".
            (["-s", "--unknown", "--", "-q"], b"", 2, False, None,
             "unknown option --unknown (arguments for the setup program go after --)", "Extracting"),
            (["-s", "--", "--unknown", "-q"], b"", 0, True, None, "Extracting root.bin", None),
            (["--info"], b"", 0, False, "Entries:   206 (204 files, 2 folders)", None, "Extracting"),
            (["--list", "--check"], b"", 2, False, None, "each is a run of its own", None),
            # -d answers the destination question: nothing is read.
            (["-d", "."], b"", 0, True, None, "Extracting root.bin", "Destination folder"),
        ]
        for args, stdin, code, extracted, out_text, err_text, not_in_err in rows:
            with self.subTest(args=args):
                self.fresh()
                got, out, err = run(self.sfx("nested"), self.ws.dest, args, stdin)
                self.assertEqual(got, code, err)
                self.assertEqual("top/sub/deep.txt" in sfxlib.tree(self.ws.dest), extracted, err)
                if out_text:
                    self.assertIn(out_text, out)
                else:
                    self.assertEqual(out, "")
                if err_text:
                    self.assertIn(err_text, err)
                if not_in_err:
                    self.assertNotIn(not_in_err, err)

    def test_target_two_new_levels(self):
        for form in (["-d", "{}"], ["--target", "{}"], ["--target={}"], ["-d{}"]):
            with self.subTest(form=form):
                self.fresh()
                target = os.path.join(self.ws.root, "new", "levels")
                args = ["-s"] + [a.format(target) for a in form]
                code, out, err = run(self.sfx("nested"), self.ws.dest, args)
                self.assertEqual(code, 0, err)
                self.assertEqual(sfxlib.tree(target)["top/sub/deep.txt"], b"deep file\n")
                self.assertEqual(sfxlib.tree(self.ws.dest), {})
        self.fresh()
        code, out, err = run(self.sfx("nested"), self.ws.dest, ["-s", "-d", "~/deep"], env={"HOME": self.ws.root})
        self.assertEqual(code, 0, err)
        self.assertEqual(sfxlib.tree(os.path.join(self.ws.root, "deep"))["top/empty.txt"], b"")
        self.assertIn(os.path.join(self.ws.root, "deep"), err)  # the closing line names it

    def test_unattended_reinstall(self):
        for policy, expected, code in (("all", b"new two\n", 0), ("skip", b"old", 1)):
            with self.subTest(policy=policy):
                self.fresh()
                for n in ("one.txt", "two.txt", "three.txt"):
                    with open(os.path.join(self.ws.dest, n), "wb") as f:
                        f.write(b"old")
                got, out, err = run(self.sfx("existing"), self.ws.dest, ["-s", f"--overwrite={policy}"])
                self.assertEqual(got, code, err)
                self.assertEqual(sfxlib.tree(self.ws.dest)["two.txt"], expected)
                self.assertNotIn("Replace", err)

    def test_list_and_check_codes(self):
        code, out, err = run(self.sfx("crc"), self.ws.dest, ["--check"])
        self.assertEqual(code, 3, err)
        self.assertIn("bad.txt", out)
        self.assertIn("CRC failed in bad.txt", err)
        self.assertEqual(sfxlib.tree(self.ws.dest), {})
        code, out, err = run(self.sfx("nested"), self.ws.dest, ["--list"])
        self.assertEqual(code, 0, err)
        names = [line.split()[-1] for line in out.splitlines() if line.strip()]
        self.assertIn("many/file199.txt", names)
        self.assertIn("readonly.txt", names)
        self.assertEqual(sfxlib.tree(self.ws.dest), {})

    def test_password_from_a_file_or_the_environment(self):
        for source in ("file", "env"):
            with self.subTest(source=source):
                self.fresh()
                secret = os.path.join(self.ws.root, "pw")
                with open(secret, "w") as f:
                    f.write("secret\n")
                args, env = (["--password-file", secret], None) if source == "file" else \
                    (["--password-env", "MV_PW"], {"MV_PW": "secret"})
                code, out, err = run(self.sfx("encrypted29"), self.ws.dest, ["-s", *args], env=env)
                self.assertEqual(code, 0, err)
                self.assertEqual(sfxlib.tree(self.ws.dest)["docs/readme.txt"], b"encrypted readme\n")
                self.assertNotIn("secret", out + err)

    def test_wrong_then_right_password_on_a_terminal(self):
        code, out = run_on_terminal(self.sfx("encrypted29"), self.ws.dest, ["-d", "."], typed=b"wrong\nsecret\n")
        text = out.decode("utf-8", "replace")
        self.assertEqual(code, 0, text)
        self.assertEqual(text.count("Wrong password"), 1, text)
        self.assertNotIn("corrupt", text)
        self.assertEqual(sfxlib.tree(self.ws.dest)["docs/readme.txt"], b"encrypted readme\n")


class NoExec(unittest.TestCase):
    """--noexec: the files come out, the archive's programs do not run and no
    shortcut is made; the same archive without it runs them (so the test
    sees a difference)."""

    def test_noexec_runs_nothing(self):
        import shutil
        import test_script
        ws = sfxlib.Workspace()
        self.addCleanup(ws.close)
        recorder = test_script.build_recorder(ws.root)
        stage = os.path.join(ws.root, "stage")
        os.makedirs(stage)
        shutil.copy(recorder, os.path.join(stage, "setup"))
        with open(os.path.join(stage, "app"), "wb") as f:
            f.write(b"#!/bin/sh\nexit 0\n")
        comment = os.path.join(ws.root, "script.txt")
        with open(comment, "w") as f:
            f.write(f"Presetup=\"{recorder}\" pre\nSetup=setup --installed\nShortcut=D, app /x\n")
        sfx = os.path.join(ws.root, "setup")
        subprocess.run([sfxlib.PACKER, "sfx", "--module", sfxlib.MODULE, "--comment", comment, sfx, stage + "/"],
                       check=True, stdout=subprocess.DEVNULL)
        home = os.path.join(ws.root, "home")
        desktop = os.path.join(home, "Desktop")
        for noexec, ran in ((True, False), (False, True)):
            with self.subTest(noexec=noexec):
                record = os.path.join(ws.root, f"record-{noexec}.txt")
                dest = os.path.join(ws.root, f"dest-{noexec}")
                os.makedirs(dest)
                env = {"HOME": home, "XDG_DESKTOP_DIR": desktop, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                       "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "MV_RECORD": record}
                args = ["-s", "--noexec"] if noexec else ["-s"]
                code, out, err = run(sfx, dest, args, env=env)
                self.assertEqual(code, 0, err)
                self.assertTrue(os.path.exists(os.path.join(dest, "setup")), err)
                for _ in range(50):  # Setup is started and not waited for
                    if not noexec and len(test_script.parse_records(record)) == 2:
                        break
                    time.sleep(0.1)
                runs = test_script.parse_records(record)
                self.assertEqual(bool(runs), ran, runs)
                self.assertEqual(os.path.exists(os.path.join(desktop, "x.desktop")), ran)


if __name__ == "__main__":
    unittest.main()
