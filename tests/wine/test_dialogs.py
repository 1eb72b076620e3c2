"""The module's dialogs under Wine, driven as a user would: ui_demo.exe runs a
dialog through the UI interface, win_driver.exe waits for its window, types
and clicks, and the test checks what the interface handed back and what the
controls showed. Screenshots land in build/artifacts/."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import winelib  # noqa: E402

ERROR_RED = (160, 0, 0)
# 2020-01-02 15:04:06 as MS-DOS date (high word) and time (low word).
DOS_TIME_2020_01_02_1504 = (((2020 - 1980) << 9 | 1 << 5 | 2) << 16) | (15 << 11 | 4 << 5 | 3)


class DialogTest(winelib.WineTestCase):
    def setUp(self):
        self.work = self.make_folder("dialogs")

    def demo(self, *args):
        process = self.session.spawn(winelib.helper("ui_demo.exe"), args, cwd=self.work)
        self.addCleanup(winelib.reap, process)
        return process

    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def finish(self, process):
        code, out = self.session.finish(process)
        self.last_output = out
        return code, winelib.values(out)

    def text_of(self, title, control_id):
        out = self.drive("wait", f"title={title}", "gettext", f"id={control_id}")
        return out.split("\n", 1)[1].rstrip("\n")

    # ---- start dialog ------------------------------------------------------

    def test_start_dialog_install_writes_lines_then_close_ends_it(self):
        demo = self.demo("start")
        title = f"title={winelib.START_TITLE}"
        listing = self.drive("wait", title, "list")
        rows = {int(r.split("\t")[0]): r.split("\t")[1:] for r in listing.splitlines()[1:] if r}
        self.assertEqual(rows[103][0].lower(), "richedit")
        self.assertEqual(rows[104][0], "msctls_progress32")
        self.assertEqual(rows[1][1], "Install")
        self.assertEqual(rows[2][1], "Cancel")
        self.assertEqual(rows[102][1], "Bro&wse...")
        self.assertEqual(rows[101][0], "ComboBox")

        # Without the browser control the start text shows as plain text
        # that reads like the page: list items as bullets, one blank line
        # for the breaks between them, "&amp;" as "&".
        start_text = self.text_of(winelib.START_TITLE, 103)
        self.assertEqual(start_text.splitlines(), ["* Press Install button to start extraction.", "",
                                                   "* Use Browse button to select the destination & more."])
        self.assertEqual(self.text_of(winelib.START_TITLE, 101), winelib.windows_path(self.work))

        out = self.drive("wait", title, "click", "id=1", "waittext", "id=1", "value=Close", "getpos", "id=104",
                         "state", "id=102", "gettext", "id=103")
        lines = out.splitlines()[1:]  # after the "window" line of wait
        # 3,000,000 of 6,000,000: both are scaled down by 256 first (integer
        # division), which gives 11718 * 100 / 23437 = 49.
        self.assertEqual(lines[0], "49")
        self.assertEqual(lines[1], "enabled=0 visible=1")
        self.assertEqual(lines[2:5], ["Extracting readme.txt", "CRC failed in broken.bin", "Extracting after.txt"])
        _, red = self.session.screenshot_showing("start_dialog_after_install", ERROR_RED, minimum=20)
        self.assertGreaterEqual(red, 20, "the error line is not dark red")

        self.drive("wait", title, "click", "id=1", "gone")
        code, result = self.finish(demo)
        self.assertEqual((code, result["result"]), (0, "1"))
        self.assertIn("install=2 visible=1\n", self.last_output)
        self.assertEqual(result["destination"], winelib.windows_path(self.work))

    def test_start_dialog_cancel_and_close_box(self):
        for how in (("click", "id=2"), ("close",)):
            with self.subTest(how=how[0]):
                demo = self.demo("start")
                self.drive("wait", f"title={winelib.START_TITLE}", *how, "gone")
                code, result = self.finish(demo)
                self.assertEqual((code, result.get("result")), (1, "0"))
                self.assertNotIn("install", result)

    def test_start_dialog_title_and_progress(self):
        # Above 1,000,000 both values are divided by 256 first; the integer
        # division makes 2,000,000 of 4,000,000 show 49.
        cases = [("0/0", "0"), ("1/2", "50"), ("7/3", "100"), ("4000000000/4000000000", "100"),
                 ("2560000/5120000", "50"), ("2000000/4000000", "49")]
        for progress, shown in cases:
            with self.subTest(progress=progress):
                demo = self.demo("start", "title=Custom caption", f"progress={progress}")
                out = self.drive("wait", "title=Custom caption", "getpos", "id=104", "click", "id=2", "gone")
                self.assertEqual(out.splitlines()[1], shown)
                self.assertEqual(self.finish(demo)[0], 1)

    def test_press_install_synchronous_runs_before_the_window_shows(self):
        for mode, visible in (("sync", "0"), ("post", "1")):
            with self.subTest(mode=mode):
                demo = self.demo("start", f"install={mode}")
                self.drive("wait", f"title={winelib.START_TITLE}", "gettext", "id=1", "click", "id=1", "gone")
                code, result = self.finish(demo)
                self.assertEqual(code, 0)
                # Each press prints whether the window was on screen.
                self.assertIn(f"install=1 visible={visible}\n", self.last_output)
                self.assertIn("install=2 visible=1\n", self.last_output)

    def test_browse_cancelled_leaves_the_destination(self):
        demo = self.demo("start")
        title = f"title={winelib.START_TITLE}"
        before = self.text_of(winelib.START_TITLE, 101)
        self.drive("wait", title, "click", "id=102", "wait", "class=#32770", "title=Browse for Folder", "close",
                   "gone")
        self.assertEqual(self.text_of(winelib.START_TITLE, 101), before)
        self.drive("wait", title, "click", "id=2", "gone")
        self.assertEqual(self.finish(demo)[0], 1)

    def test_every_dialog_calls_the_hook_with_its_name(self):
        (self.work / "a.txt").write_bytes(b"a")
        cases = [(("start",), "STARTDLG", 2), (("license", "", "text"), "LICENSEDLG", 2),
                 (("password", "x"), "GETPASSWORD1", 2), (("nextvol", "x"), "ASKNEXTVOL", 2),
                 (("replace", "a.txt", "1", "0"), "REPLACEFILEDLG", 113), (("rename", "x"), "RENAMEDLG", 2)]
        for args, name, cancel in cases:
            with self.subTest(dialog=name):
                demo = self.demo("--hook", *args)
                self.drive("wait", f"title={name}/font", "click", f"id={cancel}", "gone")
                self.finish(demo)

    def test_synchronous_install_can_end_the_dialog_unseen(self):
        # The silent road: Install pressed during initialisation ends the
        # dialog before it is ever shown.
        code, out = self.session.run(winelib.helper("ui_demo.exe"), ["start", "install=sync", "end=1"],
                                     cwd=self.work, timeout=60)
        self.assertEqual(code, 0, out)
        self.assertEqual([line for line in out.splitlines() if not line.startswith("start_text_ms=")],
                         ["install=1 visible=0", "result=1"])

    # ---- license ------------------------------------------------------------

    def test_license_accept_and_decline(self):
        for button, accepted in ((1, "1"), (2, "0")):
            with self.subTest(button=button):
                demo = self.demo("license", "Terms of use", "<p>First <b>rule</b></p><p>Second</p>")
                text = self.text_of("Terms of use", 101)
                # "</p>" ends a paragraph with a blank line.
                self.assertEqual(text.replace("\r", "").rstrip("\n").split("\n"), ["First rule", "", "Second"])
                self.drive("wait", "title=Terms of use", "click", f"id={button}", "gone")
                self.assertEqual(self.finish(demo)[1]["accepted"], accepted)

    # ---- prompts --------------------------------------------------------------

    def test_password_prompt(self):
        demo = self.demo("password", "secret.bin")
        self.assertEqual(self.text_of(winelib.PASSWORD_TITLE, 102), "secret.bin")
        self.session.screenshot("password_prompt")
        self.drive("wait", f"title={winelib.PASSWORD_TITLE}", "settext", "id=101", "value=open sesame", "click",
                   "id=1", "gone")
        code, result = self.finish(demo)
        self.assertEqual((code, result["ok"], result["password"]), (0, "1", "open sesame"))

        demo = self.demo("password", "secret.bin")
        self.drive("wait", f"title={winelib.PASSWORD_TITLE}", "settext", "id=101", "value=typed", "click", "id=2",
                   "gone")
        code, result = self.finish(demo)
        self.assertEqual((code, result["ok"], result["password"]), (1, "0", ""))

    def test_password_is_cut_to_127_characters(self):
        demo = self.demo("password", "x")
        self.drive("wait", f"title={winelib.PASSWORD_TITLE}", "settext", "id=101", "value=" + "p" * 200, "click",
                   "id=1", "gone")
        self.assertEqual(self.finish(demo)[1]["password"], "p" * 127)

    def test_next_volume_prompt(self):
        demo = self.demo("nextvol", "data.part2.ulv")
        title = f"title={winelib.NEXT_VOLUME_TITLE}"
        self.assertEqual(self.text_of(winelib.NEXT_VOLUME_TITLE, 101), "data.part2.ulv")
        # Browse opens the file chooser titled "Next volume"; cancelling it
        # leaves the field as it was.
        self.drive("wait", title, "click", "id=102", "wait", "title=Next volume", "close", "gone")
        self.assertEqual(self.text_of(winelib.NEXT_VOLUME_TITLE, 101), "data.part2.ulv")
        self.drive("wait", title, "settext", "id=101", "value=D:\\disk2\\data.part2.ulv", "click", "id=1", "gone")
        code, result = self.finish(demo)
        self.assertEqual((code, result["ok"], result["name"]), (0, "1", "D:\\disk2\\data.part2.ulv"))

        demo = self.demo("nextvol", "data.part3.ulv")
        self.drive("wait", title, "settext", "id=101", "value=other", "click", "id=2", "gone")
        code, result = self.finish(demo)
        self.assertEqual((code, result["ok"], result["name"]), (1, "0", "data.part3.ulv"))

    def replace_demo(self, name, size=3000000000):
        return self.demo("replace", name, str(size), str(DOS_TIME_2020_01_02_1504))

    def test_replace_prompt_shows_both_files(self):
        (self.work / "existing.txt").write_bytes(b"x" * 1234567)
        demo = self.replace_demo("existing.txt")
        title = winelib.REPLACE_TITLE
        shown = {i: self.text_of(title, i) for i in (101, 104, 105, 106, 107)}
        self.session.screenshot("replace_prompt")
        self.drive("wait", f"title={title}", "click", "id=109", "gone")
        self.assertEqual(self.finish(demo)[1]["answer"], "N")
        self.assertEqual(shown[101], "existing.txt")
        self.assertEqual(shown[104], "1,234,567 bytes")
        self.assertEqual(shown[105], "3,000,000,000 bytes")
        self.assertRegex(shown[106], r"^modified on \S+ \S+")
        self.assertRegex(shown[107], r"^modified on 0?1/0?2/(20)?20 0?3:04")

    def test_replace_prompt_for_a_folder_and_a_missing_file(self):
        (self.work / "folder").mkdir()
        demo = self.replace_demo("folder", size=0)
        shown = {i: self.text_of(winelib.REPLACE_TITLE, i) for i in (104, 105, 106)}
        self.drive("wait", f"title={winelib.REPLACE_TITLE}", "click", "id=113", "gone")
        self.assertEqual(shown[104], "")
        self.assertEqual(shown[105], "")
        self.assertTrue(shown[106].startswith("modified on"))
        self.assertEqual(self.finish(demo)[1]["answer"], "C")

        demo = self.replace_demo("sub/missing.txt")
        shown = {i: self.text_of(winelib.REPLACE_TITLE, i) for i in (101, 104, 105, 107)}
        self.drive("wait", f"title={winelib.REPLACE_TITLE}", "click", "id=108", "gone")
        self.assertEqual(shown, {101: "sub\\missing.txt", 104: "", 105: "", 107: ""})
        self.assertEqual(self.finish(demo)[1]["answer"], "Y")

    def test_replace_answers(self):
        (self.work / "a.txt").write_bytes(b"a")
        for command, answer in ((("click", "id=108"), "Y"), (("click", "text=Yes to &All"), "A"), (("click", "id=109"), "N"),
                                (("click", "id=112"), "L"), (("click", "id=113"), "C"), (("close",), "C")):
            with self.subTest(command=command, answer=answer):
                demo = self.replace_demo("a.txt")
                self.drive("wait", f"title={winelib.REPLACE_TITLE}", *command, "gone")
                code, result = self.finish(demo)
                self.assertEqual(result["answer"], answer)
                self.assertEqual(code, 1 if answer == "C" else 0)

    def test_replace_rename_and_rename_cancelled(self):
        (self.work / "a.txt").write_bytes(b"a")
        replace = f"title={winelib.REPLACE_TITLE}"
        rename = f"title={winelib.RENAME_TITLE}"
        demo = self.replace_demo("a.txt")
        # Rename, then Cancel: the replace question comes back.
        self.drive("wait", replace, "click", "id=110", "wait", rename, "click", "id=2", "gone")
        self.drive("wait", replace, "click", "id=110", "wait", rename, "gettext", "id=101", "settext", "id=102",
                   "value=b.txt", "click", "id=1", "gone")
        code, result = self.finish(demo)
        self.assertEqual((code, result["answer"], result["name"]), (0, "R", "b.txt"))

    def test_rename_prompt_cuts_the_name_to_79_characters(self):
        demo = self.demo("rename", "old.txt")
        title = f"title={winelib.RENAME_TITLE}"
        self.assertEqual(self.text_of(winelib.RENAME_TITLE, 101), "old.txt")
        self.assertEqual(self.text_of(winelib.RENAME_TITLE, 102), "old.txt")
        self.drive("wait", title, "settext", "id=102", "value=" + "n" * 100, "click", "id=1", "gone")
        code, result = self.finish(demo)
        self.assertEqual((code, result["length"], result["name"]), (0, "79", "n" * 79))

    def test_write_error_prompt_retry_and_cancel(self):
        for button, retry, code_wanted in ((4, "1", 0), (2, "0", 1)):  # IDRETRY, IDCANCEL
            with self.subTest(button=button):
                demo = self.demo("writeerror", "Write error in the file big.bin. Probably the disk is full")
                self.drive("wait", "title=Error", "click", f"id={button}", "gone")
                code, result = self.finish(demo)
                self.assertEqual((code, result["retry"]), (code_wanted, retry))
                self.assertEqual(result["last_error"], "1234")

    def test_message_boxes(self):
        cases = [(("yesno", "Keep the temporary folder?", "Question"), 6, "yes", "1"),
                 (("yesno", "Keep the temporary folder?", "Question"), 7, "yes", "0"),
                 (("message", "Errors encountered", "Error"), 1, "shown", "1")]
        for args, button, key, value in cases:
            with self.subTest(args=args, button=button):
                demo = self.demo(*args)
                out = self.drive("wait", f"title={args[2]}", "list", "click", f"id={button}", "gone")
                self.assertIn(args[1], out)
                self.assertEqual(self.finish(demo)[1][key], value)


if __name__ == "__main__":
    unittest.main()
