"""The harness itself must be able to fail: win_driver reports a window that
never comes and bad arguments with distinct codes, and registry look-ups tell
a value from an absent one."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import winelib  # noqa: E402


class HarnessTest(winelib.WineTestCase):
    def test_driver_exit_codes(self):
        cases = [(("wait", "title=No such window here", "timeout=200"), 1),
                 (("click", "id=1"), 1),  # no current window
                 (("frobnicate",), 2),
                 (("wait", "colour=blue"), 2)]
        for commands, code in cases:
            with self.subTest(commands=commands):
                self.assertEqual(self.session.drive(*commands)[0], code)

    def test_driver_times_out_on_a_missing_control(self):
        demo = self.session.spawn(winelib.helper("ui_demo.exe"), ["rename", "x"])
        self.addCleanup(winelib.reap, demo)
        title = f"title={winelib.RENAME_TITLE}"
        self.assertEqual(self.session.drive("wait", title, "gettext", "id=555", "timeout=200")[0], 1)
        self.assertEqual(self.session.drive("wait", title, "click", "text=No such button", "timeout=200")[0], 1)
        self.assertEqual(self.session.drive("wait", title, "click", "id=2", "gone")[0], 0)
        self.assertEqual(self.session.finish(demo)[0], 1)

    def test_registry_values(self):
        key = r"HKCU\Software\Wine\X11 Driver"
        self.assertEqual(self.session.reg_query(key, "Decorated"), "N")
        self.assertIsNone(self.session.reg_query(key, "NoSuchValue"))
        self.assertIsNone(self.session.reg_query(r"HKCU\Software\No Such Key", "Decorated"))


if __name__ == "__main__":
    unittest.main()
