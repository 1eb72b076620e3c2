"""Every window of the module as a user sees it, under a window manager so
frames and captions show: the start window with a title and an HTML text,
the license window, the four prompts, the closing window after errors, a
translated run widened to 120 %, and a right-to-left run. Each one is kept
as a screenshot in build/artifacts/ and its layout is checked: no visible
controls overlap and every label and button text fits."""
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import translation_table  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
ERROR_RED = (160, 0, 0)
DOS_TIME_2020_01_02_1504 = (((2020 - 1980) << 9 | 1 << 5 | 2) << 16) | (15 << 11 | 4 << 5 | 3)

LICENSE_TEXT = ("<b>Licence agreement</b></p>"
                "You may install and use this software on any number of computers.<br>"
                "You may not sell it on its own.</p>"
                "The software comes without warranty of any kind.")

GERMAN = [("STARTDLG", winelib.START_TITLE, "Selbstentpackendes Archiv"),
          ("STARTDLG", "&Destination folder", "&Zielordner"),
          ("STARTDLG", "Bro&wse...", "Durch&suchen..."),
          ("STARTDLG", "Installation progress", "Installationsfortschritt"),
          ("STARTDLG", "Install", "Installieren"),
          ("STARTDLG", "Cancel", "Abbrechen")]
GERMAN_MESSAGES = [("<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>",
                    "<ul><li>Klicken Sie auf <b>Installieren</b>, um das Entpacken zu starten.</li><br><br>")]


class WindowsSeen(winelib.WineTestCase):
    window_manager = True

    def setUp(self):
        self.work = self.make_folder("seen")

    def drive(self, *commands):
        code, out = self.session.drive(*commands, timeout=120)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def look(self, title, name, **wait):
        """Screenshot of the window titled `title` once it is up, and its
        layout faults; returns the layout."""
        options = [f"{k}={v}" for k, v in wait.items()]
        out = self.drive("wait", f"title={title}", *options, "layout")
        time.sleep(0.5)  # the window manager draws the frame after the map
        self.session.screenshot(name)
        controls = winelib.parse_layout(out)
        self.assertEqual(winelib.layout_faults(controls), [], name)
        return controls

    def demo(self, *args):
        process = self.session.spawn(winelib.helper("ui_demo.exe"), args, cwd=self.work)
        self.addCleanup(winelib.reap, process)
        return process

    def module(self, table=b"", args=()):
        """The Windows module with the damaged-file fixture (and a
        translation table in front of the archive), started in the work
        folder."""
        archive = Path(sfxlib.fixture("crc", str(self.work)))
        mixed = self.work / "mixed.ulv"
        mixed.write_bytes(table + archive.read_bytes())
        sfx = sfxlib.make_sfx(str(mixed), str(self.work), module=str(WIN_MODULE), name="setup.exe")
        dest = self.work / "dest"
        dest.mkdir(exist_ok=True)
        process = self.session.spawn(sfx, list(args), cwd=dest)
        self.addCleanup(winelib.reap, process)
        return process

    def test_start_window_with_title_and_html_text(self):
        demo = self.demo("start", "title=Northwind Tools 2.4 Setup",
                         "text=<b>Welcome to Northwind Tools 2.4</b></p>This installs the tools and their "
                         "documentation.<br>Choose a folder and press <b>Install</b>.")
        controls = self.look("Northwind Tools 2.4 Setup", "start_window_title_html")
        picture = next(c for c in controls if c.id == 105)
        # The control keeps its size in dialog units (186 units tall are the
        # picture's 302 pixels in this font), and the picture is stretched to
        # fill it, however wide the font makes it.
        self.assertEqual(picture.bottom - picture.top, 302)
        self.assertGreaterEqual(picture.right - picture.left, 92)
        # The destination field's drop-down holds the choice added to it.
        items = self.drive("wait", "title=Northwind Tools 2.4 Setup", "items", "id=101")
        self.assertEqual(items.splitlines()[1:], ["C:\\choice"])
        self.drive("wait", "title=Northwind Tools 2.4 Setup", "click", "id=2", "gone")
        self.session.finish(demo)

    def test_license_window(self):
        demo = self.demo("license", "Licence of Northwind Tools", LICENSE_TEXT)
        self.look("Licence of Northwind Tools", "license_window")
        out = self.drive("wait", "title=Licence of Northwind Tools", "getsel", "id=101", "gettext", "id=101")
        lines = out.splitlines()
        # The text has the focus with nothing selected.
        self.assertEqual(lines[1], "0,0")
        self.assertEqual(lines[2:6], ["Licence agreement", "",
                                      "You may install and use this software on any number of computers.",
                                      "You may not sell it on its own."])
        self.drive("wait", "title=Licence of Northwind Tools", "click", "id=1", "gone")
        self.assertEqual(winelib.values(self.session.finish(demo)[1])["accepted"], "1")

    def test_prompts(self):
        (self.work / "readme.txt").write_bytes(b"r" * 1234567)
        cases = [(("password", "Z:\\setup\\tools\\secret-plans.doc"), winelib.PASSWORD_TITLE, "password_prompt", 2),
                 (("nextvol", "northwind.part2.ulv"), winelib.NEXT_VOLUME_TITLE, "next_volume_prompt", 2),
                 (("replace", "readme.txt", "2048", str(DOS_TIME_2020_01_02_1504)), winelib.REPLACE_TITLE,
                  "replace_prompt", 113),
                 (("rename", "readme.txt"), winelib.RENAME_TITLE, "rename_prompt", 2)]
        for args, title, name, cancel in cases:
            with self.subTest(prompt=name):
                demo = self.demo(*args)
                self.look(title, name)
                self.drive("wait", f"title={title}", "click", f"id={cancel}", "gone")
                self.session.finish(demo)

    def test_closing_window_after_errors(self):
        process = self.module()
        self.session.press_install()
        self.drive("wait", "title=Error", "timeout=60000")
        time.sleep(0.5)
        self.session.screenshot("closing_error_summary")
        self.drive("wait", "title=Error", "click", "id=1", "gone")
        self.drive("wait", f"title={winelib.START_TITLE}", "waittext", "id=1", "value=Close")
        self.look(winelib.START_TITLE, "closing_window_after_errors")
        _, red = self.session.screenshot_showing("closing_window_after_errors", ERROR_RED, minimum=20)
        self.assertGreaterEqual(red, 20, "the error line is not dark red")
        self.drive("wait", f"title={winelib.START_TITLE}", "click", "id=1", "gone")
        self.assertEqual(self.session.finish(process, timeout=60)[0], 3)

    def test_translated_run_widened_to_120_percent(self):
        table = translation_table.table(messages=GERMAN_MESSAGES, window_texts=GERMAN,
                                        scales=[("STARTDLG", "120*100")])
        process = self.module(table)
        title = "Selbstentpackendes Archiv"
        controls = self.look(title, "translated_scaled_start", timeout=60000)
        texts = {c.id: c.text for c in controls}
        self.assertEqual((texts[1], texts[2], texts[102]), ("Installieren", "Abbrechen", "Durch&suchen..."))
        start_text = self.drive("wait", f"title={title}", "gettext", "id=103")
        self.assertIn("Klicken Sie auf Installieren", start_text)
        self.drive("wait", f"title={title}", "click", "id=2", "gone")
        self.assertEqual(self.session.finish(process, timeout=60)[0], 255)

    def test_right_to_left_run(self):
        table = translation_table.table(window_texts=[("LTR", "LTR", "RTL")])
        process = self.module(table)
        controls = self.look(winelib.START_TITLE, "right_to_left_start", timeout=60000)
        picture = next(c for c in controls if c.id == 105)
        info = next(c for c in controls if c.id == 103)
        # Mirrored: on the screen the picture is on the right, the text
        # area on the left.
        self.assertGreater(picture.screen[0], info.screen[2])
        self.drive("wait", f"title={winelib.START_TITLE}", "click", "id=2", "gone")
        self.assertEqual(self.session.finish(process, timeout=60)[0], 255)


if __name__ == "__main__":
    unittest.main()
