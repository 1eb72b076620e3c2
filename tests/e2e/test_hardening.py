"""Hand-made hostile archives against the Linux module: each case once made
the module do something wrong (a made-up date, a run that ended early, a
replaced installer, raw control characters on the terminal)."""
import os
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


if __name__ == "__main__":
    unittest.main()
