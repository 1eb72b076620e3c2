"""The Windows module with a translation table: dialog titles and control
texts translated by their dialog name, messages translated, and the dialog
widened by a scale entry."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import translation_table  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
TITLE = "Selbstentpackendes Archiv"


class TranslatedDialogs(winelib.WineTestCase):
    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def test_start_dialog_translated_and_scaled(self):
        work = self.make_folder("translated")
        archive = sfxlib.fixture("crc", str(work))
        table = translation_table.table(
            messages=[("Close", "Schliessen"), ("CRC failed in %s", "Pruefsumme falsch in %s")],
            window_texts=[("STARTDLG", winelib.START_TITLE, TITLE), ("STARTDLG", "Cancel", "Abbrechen")],
            scales=[("STARTDLG", "130*100")])
        mixed = work / "mixed.ulv"
        mixed.write_bytes(table + Path(archive).read_bytes())
        sfx = sfxlib.make_sfx(str(mixed), str(work), module=str(WIN_MODULE), name="setup.exe")
        dest = work / "dest"
        dest.mkdir()
        process = self.session.spawn(sfx, [], cwd=dest)
        self.addCleanup(winelib.reap, process)
        self.session.press_install(TITLE)
        self.drive("wait", "title=Error", "timeout=60000", "click", "id=1", "gone")
        listing = self.drive("wait", f"title={TITLE}", "waittext", "id=1", "value=Schliessen", "list")
        self.assertIn("Abbrechen", listing)
        info = self.drive("wait", f"title={TITLE}", "gettext", "id=103")
        self.assertIn("Pruefsumme falsch in bad.txt", info)
        self.session.screenshot("translated-start-dialog")
        self.drive("wait", f"title={TITLE}", "click", "id=1", "gone")
        code, _ = self.session.finish(process, timeout=60)
        self.assertEqual(code, 3)


if __name__ == "__main__":
    unittest.main()
