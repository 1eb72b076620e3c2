"""After a fatal condition the Windows module's window, with Install turned
into Close, stays until the user closes it: a Cancel at the replace prompt
ends the run as a user break, and the window must outlive every message that
reaches it (paints, mouse moves, timers), not only the first one. (The
window has a line to show: the file before is extracted. A Cancel at the
very first file, with nothing shown, closes at once.)"""
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"


class FatalWait(winelib.WineTestCase):
    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def test_window_waits_for_close_after_a_cancel(self):
        work = self.make_folder("fatal")
        dest = work / "dest"
        dest.mkdir()
        (dest / "two.txt").write_bytes(b"old")
        sfx = sfxlib.make_sfx(sfxlib.fixture("existing", str(work)), str(work), module=str(WIN_MODULE),
                              name="setup.exe")
        process = self.session.spawn(sfx, [], cwd=dest)
        self.addCleanup(winelib.reap, process)
        self.session.press_install()
        self.drive("wait", f"title={winelib.REPLACE_TITLE}", "timeout=60000", "click", "id=113", "gone")
        start = f"title={winelib.START_TITLE}"
        self.drive("wait", start, "timeout=30000", "waittext", "id=1", "value=Close")
        # Messages keep coming: the driver's own queries, the screenshot's
        # paints, a few seconds of whatever the system sends.
        for _ in range(5):
            time.sleep(1)
            self.drive("wait", start, "gettext", "id=1")
            self.assertIsNone(process.poll(), "the window closed by itself")
        self.session.screenshot("fatal-wait-close")
        self.drive("wait", start, "click", "id=1")
        status, _ = self.session.finish(process, timeout=60)
        self.assertEqual(status, 255)
        self.assertEqual((dest / "two.txt").read_bytes(), b"old")


if __name__ == "__main__":
    unittest.main()
