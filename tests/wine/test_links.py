"""Links planted in the destination, under Wine: a folder link (which Wine
shows as a reparse point) is never descended through by the Windows module.
Wine shows links to files as plain files, so their replacement is tested on
the Linux module only (tests/e2e/test_links.py)."""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"


class PlantedLinksUnderWine(winelib.WineTestCase):
    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")

    def test_folder_links_are_not_descended(self):
        # (scenario, planted folder link): entries beneath it are refused
        for scenario, link, refused in [("nested", "many", "many\\file000.txt"),
                                        ("folder_over_file", "blocker", "blocker\\inside.txt")]:
            with self.subTest(scenario=scenario):
                work = self.make_folder(scenario)
                outside, dest = work / "outside", work / "dest"
                outside.mkdir()
                dest.mkdir()
                os.symlink(outside, dest / link)
                sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, str(work)), str(work), module=str(WIN_MODULE),
                                      name="setup.exe")
                log = work / "info.log"
                env = dict(self.session.env)
                env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
                process = self.session.spawn(sfx, [], cwd=dest, env=env)
                self.addCleanup(winelib.reap, process)
                self.session.press_install()
                self.drive("wait", "title=Error", "timeout=60000")
                self.drive("wait", "title=Error", "click", "id=1", "gone")
                self.drive("wait", f"title={winelib.START_TITLE}", "waittext", "id=1", "value=Close")
                self.drive("wait", f"title={winelib.START_TITLE}", "click", "id=1", "gone")
                code, _ = self.session.finish(process, timeout=120)
                self.assertEqual(code, 9)
                self.assertEqual(os.listdir(outside), [])
                self.assertTrue((dest / link).is_symlink())
                lines = log.read_bytes().decode("cp1252").splitlines()
                self.assertIn(f"E Cannot create {refused}", lines)


if __name__ == "__main__":
    unittest.main()
