"""Hand-made hostile archives against the Linux module: each case once made
the module do something wrong (a made-up date, a run that ended early, a
replaced installer, raw control characters on the terminal)."""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402
from test_extract_stored import EXPECTED_TIME  # noqa: E402


class Hardening(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()

    def tearDown(self):
        self.ws.close()

    def extract(self, scenario, args=("-s",), stdin=b""):
        sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)
        return sfxlib.run(sfx, self.ws.dest, args, stdin)

    def test_stored_time_that_is_no_date_is_not_set(self):
        started = time.time() - 5
        code, lines = self.extract("bad_times")
        self.assertEqual(code, 0, lines)
        for name in ("zero.txt", "ones.txt", "folder"):
            with self.subTest(name=name):
                self.assertGreater(os.path.getmtime(os.path.join(self.ws.dest, name)), started)
        self.assertEqual(os.path.getmtime(os.path.join(self.ws.dest, "good.txt")), EXPECTED_TIME)

    def test_claimed_sizes_do_not_drive_memory(self):
        # 1 GiB of memory: a 2 GB claim cannot be met, the data is a few bytes.
        limit, env = sfxlib.memory_limit(1 << 30)
        for scenario in ("comment_claim", "comment_claim_utf16"):
            with self.subTest(scenario=scenario):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root, name=scenario)
                started = time.monotonic()
                code, lines = sfxlib.run(sfx, self.ws.dest, preexec_fn=limit, env=env)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(code, 0, lines)
                self.assertEqual(sfxlib.tree(self.ws.dest)["file.txt"], b"behind the comment\n")

    def test_unpacked_size_of_2_63_is_damage_of_that_entry(self):
        code, lines = self.extract("size_over_2_63")
        self.assertEqual(code, 3, lines)
        self.assertTrue(any(line.startswith("Corrupt") or "claims.bin" in line and "Extracting" not in line
                            for line in lines), lines)
        self.assertEqual(sfxlib.tree(self.ws.dest), {"after.txt": b"still here\n"})

    def test_presized_file_is_cut_back_to_what_was_written(self):
        code, lines = self.extract("short_stored")
        self.assertEqual(code, 0, lines)
        path = os.path.join(self.ws.dest, "short.bin")
        self.assertEqual(os.path.getsize(path), 48829)
        # The closing line counts the bytes written, not the 100 MB claimed.
        self.assertTrue([l for l in lines if l.startswith("1 file, 49 kB")], lines)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), sfxlib.xorshift(48829, 43))

    def test_control_characters_in_names_are_shown_escaped(self):
        log = os.path.join(self.ws.root, "info.log")
        sfx = sfxlib.make_sfx(sfxlib.fixture("control_names", self.ws.root), self.ws.root)
        e = dict(os.environ, MOSSVIK_SFX_LOG=log, NO_COLOR="1")
        p = subprocess.run([sfx, "-s"], cwd=self.ws.dest, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=60, env=e)
        shown = p.stdout
        for raw in (b"\x1b]0;", b"\x07", b"\x1b[2J", b"line\nE forged"):
            self.assertNotIn(raw, shown)
        self.assertIn(b"title<1B>]0;owned<07>.txt", shown)
        with open(log, "rb") as f:
            logged = f.read().splitlines()
        self.assertNotIn(b"E forged.txt", logged)
        self.assertTrue(all(line[:2] in (b"I ", b"E ") for line in logged), logged)
        self.assertIn(b"I Extracting line<0A>E forged.txt", logged)

    def test_packer_list_is_bounded_and_escaped(self):
        limit, env = sfxlib.memory_limit(1 << 30)
        cases = [("comment_claim", b"file.txt"), ("control_names", b"title<1B>]0;owned<07>.txt")]
        for scenario, shown in cases:
            with self.subTest(scenario=scenario):
                p = subprocess.run([sfxlib.PACKER, "list", sfxlib.fixture(scenario, self.ws.root)],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60, preexec_fn=limit,
                                   env=dict(os.environ, **env))
                self.assertEqual(p.returncode, 0, p.stdout)
                self.assertIn(shown, p.stdout)
                self.assertNotIn(b"\x1b", p.stdout)

    def test_device_names_of_windows_hosts_are_refused_unix_ones_made(self):
        code, lines = self.extract("device_names")
        self.assertEqual(code, 9, lines)
        refused = ["NUL", "CON.txt", "docs/aux.h", "com1", "LPT9.log. ", "conin$", "Prn .x"]
        for name in refused:
            self.assertIn(f"Cannot create {name}: the name is a device of Windows", lines)
        self.assertEqual(sum("device of Windows" in line for line in lines), len(refused), lines)
        made = {name: f"win {name.replace('/', chr(92))}\n".encode()
                for name in ("console.txt", "nul_.txt", "com0", "docs/readme.txt")}
        made.update({name: f"unix {name}\n".encode() for name in ("unix/nul", "unix/CON.txt")})
        files = {k: v for k, v in sfxlib.tree(self.ws.dest).items() if v is not None}
        self.assertEqual(files, made)

    def test_packer_list_totals_never_wrap(self):
        p = subprocess.run([sfxlib.PACKER, "list", sfxlib.fixture("claims_wrap", self.ws.root)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout)
        total = p.stdout.decode().splitlines()[-1].split()
        self.assertEqual(total[:2], [str(2 ** 64 - 1), "12"], total)
        self.assertNotIn("%", total[2])  # no ratio of a capped sum
        self.assertIn("(claimed sizes too large to add up)", " ".join(total))

    def test_own_file_is_never_replaced(self):
        # The self-extracting file lies in the destination under an entry's name.
        archive = sfxlib.fixture("self_named", self.ws.root)
        sfx = sfxlib.make_sfx(archive, self.ws.dest, name="setup.bin")
        with open(sfx, "rb") as f:
            before = f.read()
        code, lines = sfxlib.run(sfx, self.ws.dest, ("-s",), b"a\n")
        self.assertEqual(code, 9, lines)
        self.assertIn("Cannot create setup.bin", lines)
        with open(sfx, "rb") as f:
            self.assertEqual(f.read(), before)
        with open(os.path.join(self.ws.dest, "after.txt"), "rb") as f:
            self.assertEqual(f.read(), b"after\n")


def core_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max core file size"):
                return line.split()[4]
    return None


class Secrets(unittest.TestCase):
    """The password of --password-env/--password-file stays out of programs
    the script starts and out of core files, and a password file others can
    read is warned about."""

    def setUp(self):
        self.ws = sfxlib.Workspace()

    def tearDown(self):
        self.ws.close()

    def make(self, script):
        stage = os.path.join(self.ws.root, "stage")
        os.makedirs(stage, exist_ok=True)
        with open(os.path.join(stage, "data.txt"), "wb") as f:
            f.write(b"data\n")
        comment = os.path.join(self.ws.root, "script.txt")
        with open(comment, "wb") as f:
            f.write(script.replace("\n", "\r\n").encode())
        out = os.path.join(self.ws.root, "setup")
        subprocess.run([sfxlib.PACKER, "sfx", "--comment", comment, out, stage + "/"], check=True,
                       stdout=subprocess.DEVNULL)
        return out

    def test_password_variable_is_gone_before_setup_and_no_core_is_left(self):
        password = "env-secret-7731"
        e = dict(os.environ, NO_COLOR="1", MV_PW=password)
        # Setup writes the environment it was given into the destination.
        sfx = self.make('Setup=/bin/sh -c "env > setup-env.txt"\n')
        p = subprocess.run([sfx, "-s", "--password-env", "MV_PW"], cwd=self.ws.dest, env=e, timeout=60,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(p.returncode, 0, p.stdout)
        written = os.path.join(self.ws.dest, "setup-env.txt")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (os.path.exists(written) and os.path.getsize(written) > 0):
            time.sleep(0.05)
        time.sleep(0.2)
        with open(written, "rb") as f:
            setup_env = f.read()
        self.assertIn(b"sfxname=", setup_env)
        self.assertNotIn(b"MV_PW=", setup_env)
        self.assertNotIn(password.encode(), setup_env)

        # Held at the replace prompt: no core limit, and the start-up
        # environment of the process no longer holds the value.
        p = subprocess.Popen([sfx, "--password-env", "MV_PW"], cwd=self.ws.dest, env=e, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def start_environment():
                with open(f"/proc/{p.pid}/environ", "rb") as f:
                    return f.read()
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and (core_limit(p.pid) != "0" or
                                                   password.encode() in start_environment()):
                time.sleep(0.02)
            self.assertEqual(core_limit(p.pid), "0")
            self.assertNotIn(password.encode(), start_environment())
        finally:
            p.stdin.close()
            p.wait(timeout=60)

    def test_password_file_readable_by_others_is_warned_about(self):
        sfx = self.make("")
        secret = os.path.join(self.ws.root, "pw.txt")
        with open(secret, "w") as f:
            f.write("file-secret\n")
        for mode, warned in ((0o600, False), (0o640, True), (0o604, True)):
            with self.subTest(mode=oct(mode)):
                os.chmod(secret, mode)
                code, lines = sfxlib.run(sfx, self.ws.dest, ("-s", "--overwrite=all", "--password-file", secret))
                self.assertEqual(code, 0, lines)
                warning = f"mossvik-sfx: warning: the password file {secret} is readable by others"
                self.assertEqual(warning in lines, warned, lines)
                self.assertFalse(any("file-secret" in line for line in lines))


class BreakSignals(unittest.TestCase):
    """SIGINT, SIGTERM and SIGHUP during extraction are a user break: the file
    being written is deleted, the install is taken back (the files written
    before it go too) and the code is 255."""

    @classmethod
    def setUpClass(cls):
        cls.ws = sfxlib.Workspace()
        stage = os.path.join(cls.ws.root, "stage")
        os.makedirs(stage)
        with open(os.path.join(stage, "first.txt"), "wb") as f:
            f.write(b"first\n")
        with open(os.path.join(stage, "zz_big.bin"), "wb") as f:
            f.truncate(1 << 30)  # zeros: packs small, decodes for a while
        cls.sfx = os.path.join(cls.ws.root, "setup")
        subprocess.run([sfxlib.PACKER, "sfx", "--level", "1", cls.sfx, stage + "/"], check=True,
                       stdout=subprocess.DEVNULL)
        os.remove(os.path.join(stage, "zz_big.bin"))

    @classmethod
    def tearDownClass(cls):
        cls.ws.close()

    def test_signal_while_writing_deletes_the_file_and_ends_with_255(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                dest = os.path.join(self.ws.root, "dest-" + number.name)
                os.makedirs(dest)
                big = os.path.join(dest, "zz_big.bin")
                p = subprocess.Popen([self.sfx, "-s"], cwd=dest, env=dict(os.environ, NO_COLOR="1"),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and not (os.path.exists(big) and os.path.getsize(big) > 0):
                    time.sleep(0.005)
                p.send_signal(number)
                code = p.wait(timeout=60)
                self.assertEqual(code, 255)
                self.assertFalse(os.path.exists(big), os.listdir(dest))
                self.assertEqual(os.listdir(dest), [])



if __name__ == "__main__":
    unittest.main()
