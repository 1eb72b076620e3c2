"""Hand-made hostile archives against the Linux module: each case once made
the module do something wrong (a made-up date, a run that ended early, a
replaced installer, raw control characters on the terminal)."""
import os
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


if __name__ == "__main__":
    unittest.main()
