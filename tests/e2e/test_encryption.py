"""Encrypted self-extracting files end to end with the Linux module: entry data
encrypted with both key schemes, encrypted headers, the password typed on
standard input (one line; end of input is Cancel), and mossvik's password
options. Every run also checks that the password shows up nowhere: not in the
output, not in the information-window log, not in the archive."""
import os
import pty
import select
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402
from sfxlib import xorshift  # noqa: E402

PASSWORD = "secret"  # the fixtures' test password

ENCRYPTED_FILES = {
    "docs": None,
    "docs/readme.txt": b"encrypted readme\n",
    "block16.bin": xorshift(16, 2),
    "empty.txt": b"",
    "large.bin": xorshift(70001, 3),
}
EXPECTED = {
    "encrypted29": ENCRYPTED_FILES,
    "encrypted36": ENCRYPTED_FILES,
    "encrypted_mix": {"enc29.txt": b"version 29 data\n", "plain.txt": b"not encrypted\n",
                      "enc36.txt": b"version 36 data\n"},
    "encrypted_headers": {"hidden": None, "hidden/names.txt": b"names are hidden too\n",
                          "clear_data.bin": xorshift(5000, 4)},
}
EXPECTED["encrypted_end_tail"] = EXPECTED["encrypted_headers"]
EXPECTED["encrypted_packed"] = {
    "packed.txt": "".join("packed and encrypted line %d\n" % i for i in range(3000)).encode(),
    "packed.bin": xorshift(40000, 6),
}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wrong(name):
    return f"E CRC failed in the encrypted file {name} (wrong password ?)"


class EncryptedExtraction(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)

    def fresh(self):
        self.ws.close()
        self.ws = sfxlib.Workspace()

    def extract(self, scenario, stdin, secret=PASSWORD):
        """Runs the module on a fixture; (exit code, log lines, output lines,
        sfx path). Asserts that the secret appears in no output."""
        sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)
        log = os.path.join(self.ws.root, "info.log")
        code, lines = sfxlib.run(sfx, self.ws.dest, stdin=stdin, env={"MOSSVIK_SFX_LOG": log})
        log_bytes = read(log)
        self.assertNotIn(secret, "\n".join(lines))
        self.assertNotIn(secret.encode(), log_bytes)
        return code, log_bytes.decode("utf-8").splitlines(), lines, sfx

    def test_right_password(self):
        for scenario, expected in EXPECTED.items():
            with self.subTest(scenario=scenario):
                self.fresh()
                code, log, _, _ = self.extract(scenario, b"secret\n")
                self.assertEqual(code, 0, log)
                self.assertEqual(sfxlib.tree(self.ws.dest), expected)
                self.assertFalse([line for line in log if line.startswith("E ")], log)

    def test_wrong_password_entries(self):
        # The password is checked once, on the first encrypted entry with
        # data: a wrong one stops the run there with one line and exit 3,
        # without a suggestion to download again; what came before is taken
        # back with the rest of the install.
        cases = {
            "encrypted29": ("docs/readme.txt", {}),
            "encrypted36": ("docs/readme.txt", {}),
            "encrypted_mix": ("enc29.txt", {}),
        }
        for scenario, (first, left) in cases.items():
            with self.subTest(scenario=scenario):
                self.fresh()
                code, log, lines, _ = self.extract(scenario, b"wrong\nsecret\n")
                self.assertEqual(code, 3, log)
                self.assertEqual([line for line in log if line.startswith("E ")],
                                 [f"E Wrong password for {first}: nothing more is extracted"])
                self.assertEqual(sfxlib.tree(self.ws.dest), left)
                self.assertFalse([line for line in lines if "fresh copy" in line or "corrupt" in line], lines)

    def test_wrong_password_headers(self):
        # The first encrypted header fails: reported with the archive's name,
        # once when the comment is looked for at start and once by the
        # extraction; nothing is extracted.
        code, log, _, sfx = self.extract("encrypted_headers", b"wrong\nsecret\n")
        self.assertEqual(code, 3, log)
        self.assertEqual(log, [wrong(sfx)] * 2)
        self.assertEqual(sfxlib.tree(self.ws.dest), {})

    def test_cancel_at_the_prompt(self):
        # End of input is Cancel, a user break (255). At encrypted headers the
        # module ends at once. At an entry the walk ends with "Wrong password
        # for"; what was extracted before is taken back, and the run ends as
        # a user break.
        cases = {
            "encrypted_headers": (255, [], {}),
            "encrypted29": (255, ["E Wrong password for docs/readme.txt"], {}),
            "encrypted_mix": (255, ["E Wrong password for enc29.txt"], {}),
        }
        for scenario, (expected_code, expected_log, left) in cases.items():
            with self.subTest(scenario=scenario):
                self.fresh()
                code, log, _, _ = self.extract(scenario, b"")
                self.assertEqual(code, expected_code, log)
                self.assertEqual([line for line in log if line.startswith("E ")], expected_log)
                self.assertEqual(sfxlib.tree(self.ws.dest), left)


class PackerPasswords(unittest.TestCase):
    """mossvik create/sfx with a password from a variable, a file or the
    terminal, checked with mossvik test and the module."""

    SECRET = "Tr0ub4dor&3 pass"

    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)
        self.src = os.path.join(self.ws.root, "src")
        os.makedirs(os.path.join(self.src, "inner"))
        self.files = {"alpha.txt": b"alpha contents, readable\n" * 20,
                      "inner/beta.bin": xorshift(100000, 9)}
        for name, data in self.files.items():
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)

    def mossvik(self, *args, env=None):
        e = dict(os.environ)
        e.update(env or {})
        p = subprocess.run([sfxlib.PACKER, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=e, timeout=300)
        out = (p.stdout + p.stderr).decode("utf-8", "replace")
        self.assertNotIn(self.SECRET, out)
        return p.returncode, out

    def path(self, name):
        return os.path.join(self.ws.root, name)

    def test_round_trip_through_test(self):
        pw_file = self.path("pw.txt")
        with open(pw_file, "w") as f:
            f.write(self.SECRET + "\n")
        wrong_file = self.path("wrong.txt")
        with open(wrong_file, "w") as f:
            f.write("not it\n")
        env = {"MV_PW": self.SECRET}
        for headers in ([], ["--encrypt-headers"]):
            for source in (["--password-env", "MV_PW"], ["--password-file", pw_file]):
                with self.subTest(headers=headers, source=source[0]):
                    archive = self.path("out.ulv")
                    code, out = self.mossvik("create", *source, *headers, archive, self.src + "/", env=env)
                    self.assertEqual(code, 0, out)
                    data = read(archive)
                    self.assertNotIn(self.SECRET.encode(), data)
                    self.assertNotIn(b"alpha contents", data)  # the data is encrypted
                    self.assertEqual(b"alpha.txt" in data, not headers)  # names hidden with the headers
                    code, out = self.mossvik("test", *source, archive, env=env)
                    self.assertEqual(code, 0, out)
                    self.assertIn("3 entries tested, all OK", out)
                    code, out = self.mossvik("test", "--password-file", wrong_file, archive)
                    self.assertEqual(code, 3, out)
                    self.assertIn("(wrong password ?)", out)

    def test_salts_differ_between_builds(self):
        # Fresh random salts: the same input and password never give the same bytes.
        env = {"MV_PW": self.SECRET}
        made = []
        for n in range(2):
            archive = self.path(f"s{n}.ulv")
            self.assertEqual(self.mossvik("create", "--password-env", "MV_PW", archive, self.src + "/", env=env)[0], 0)
            made.append(read(archive))
        self.assertEqual(len(made[0]), len(made[1]))
        self.assertNotEqual(made[0], made[1])

    def test_encrypted_sfx_extracts_with_the_module(self):
        sfx = self.path("setup")
        code, out = self.mossvik("sfx", "--module", sfxlib.MODULE, "--password-env", "MV_PW",
                                 "--encrypt-headers", sfx, self.src + "/", env={"MV_PW": self.SECRET})
        self.assertEqual(code, 0, out)
        code, lines = sfxlib.run(sfx, self.ws.dest, stdin=(self.SECRET + "\n").encode())
        self.assertEqual(code, 0, lines)
        self.assertNotIn(self.SECRET, "\n".join(lines))
        t = sfxlib.tree(self.ws.dest)
        for name, data in self.files.items():
            self.assertEqual(t[name], data)

    def test_bad_password_options(self):
        cases = [
            (["create", "--encrypt-headers", "x.ulv", "src"], {}, "needs a password"),
            (["create", "--password-env", "MV_UNSET_VARIABLE", "x.ulv", "src"], {}, "is not set"),
            (["create", "--password-env", "MV_PW", "x.ulv", "src"], {"MV_PW": ""}, "empty"),
            (["create", "--password-env", "MV_PW", "x.ulv", "src"], {"MV_PW": "x" * 128}, "longer than 127"),
            (["create", "--password-file", "/nonexistent/pw", "x.ulv", "src"], {}, "cannot read"),
            (["create", "--password-env", "A", "--password-file", "f", "x.ulv", "src"], {}, "give one of"),
            (["test", "--encrypt-headers", "x.ulv"], {}, "applies to create"),
            # no terminal: the prompt refuses instead of reading standard input
            (["create", "--password", "x.ulv", "src"], {}, "needs a terminal"),
        ]
        for args, env, message in cases:
            with self.subTest(args=args):
                p = subprocess.run([sfxlib.PACKER, *args], cwd=self.ws.root, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env={**os.environ, **env},
                                   start_new_session=True, timeout=60)
                self.assertEqual(p.returncode, 2)
                self.assertIn(message, p.stderr.decode())
                self.assertFalse(os.path.exists(self.path("x.ulv")))

    def run_on_terminal(self, args, typed):
        """Runs mossvik on a pseudo-terminal, typing each line when a prompt
        appears; returns (exit code, everything the terminal showed)."""
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.ws.root)
            os.execv(sfxlib.PACKER, [sfxlib.PACKER, *args])
        shown = b""
        pending = list(typed)
        answered = 0  # the length of what was shown when the last line was typed
        while True:
            ready, _, _ = select.select([fd], [], [], 60)
            if not ready:
                os.kill(pid, 9)
                self.fail("mossvik waited: " + shown.decode("utf-8", "replace"))
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
            # Type only at a new prompt: the line end that follows a typed
            # answer must not count as the next prompt (typed too early, the
            # answer would be flushed when the prompt turns echo off).
            if pending and shown[answered:].strip() and shown.rstrip().endswith(b":"):
                os.write(fd, pending.pop(0).encode() + b"\n")
                answered = len(shown)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return os.waitstatus_to_exitcode(status), shown.decode("utf-8", "replace")

    def test_terminal_prompt_asks_twice_without_echo(self):
        code, shown = self.run_on_terminal(["create", "--password", "t.ulv", "src"], [self.SECRET, self.SECRET])
        self.assertEqual(code, 0, shown)
        self.assertIn("Password again:", shown)
        self.assertNotIn(self.SECRET, shown)
        code, shown = self.run_on_terminal(["test", "--password", "t.ulv"], [self.SECRET])
        self.assertEqual(code, 0, shown)
        self.assertNotIn("Password again:", shown)
        self.assertIn("all OK", shown)
        self.assertNotIn(self.SECRET, shown)
        code, shown = self.run_on_terminal(["create", "--password", "u.ulv", "src"], [self.SECRET, "other"])
        self.assertEqual(code, 2, shown)
        self.assertIn("the passwords differ", shown)
        self.assertFalse(os.path.exists(self.path("u.ulv")))


if __name__ == "__main__":
    unittest.main()
