"""How far the Windows module looks for its archive, under Wine: the module
padded with zeros extracts an archive that starts at file offset 524,272 and
finds none that starts at 524,273 (the Linux modules are run the same way by
scripts/check-module-image.sh)."""
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
LIMIT = 524272
CONTENT = b"found at the boundary\r\n"


class ArchiveSearch(winelib.WineTestCase):
    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def test_archive_found_up_to_the_limit_only(self):
        work = self.make_folder("search")
        src = work / "src"
        src.mkdir()
        (src / "probe.txt").write_bytes(CONTENT)
        archive = work / "probe.ulv"
        subprocess.run([sfxlib.PACKER, "create", "-q", str(archive), f"{src}/"], check=True)
        module = WIN_MODULE.read_bytes()
        self.assertLess(len(module), LIMIT)
        for offset, found in ((LIMIT, True), (LIMIT + 1, False)):
            with self.subTest(offset=offset):
                sfx = work / f"setup-{offset}.exe"
                sfx.write_bytes(module + bytes(offset - len(module)) + archive.read_bytes())
                dest = work / f"dest-{offset}"
                dest.mkdir()
                log = work / f"{offset}.log"
                env = dict(self.session.env)
                env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
                # A silent run never waits for a person: the run whose error
                # box and Close are to be seen is run shown.
                process = self.session.spawn(sfx, ["-s"] if found else [], cwd=dest, env=env)
                self.addCleanup(winelib.reap, process)
                if not found:
                    self.session.press_install()
                    # The error box over the start window; then Close.
                    self.drive("wait", "title=Error", "timeout=60000")
                    self.session.screenshot("archive-search-not-found")
                    self.drive("wait", "title=Error", "click", "id=1", "gone")
                    self.drive("wait", f"title={winelib.START_TITLE}", "waittext", "id=1", "value=Close")
                    self.drive("wait", f"title={winelib.START_TITLE}", "click", "id=1", "gone")
                code, _ = self.session.finish(process, timeout=120)
                lines = winelib.log_lines(log, "cp1252", "\\") if log.exists() else []
                got = {p.name: p.read_bytes() for p in dest.iterdir() if p.name != sfxlib.RECORD}
                if found:
                    self.assertEqual(code, 0, lines)
                    self.assertEqual(got, {"probe.txt": CONTENT})
                else:
                    self.assertEqual(code, 1, lines)
                    self.assertIn("E The archive is either in unknown format or damaged", lines)
                    self.assertEqual(got, {})


if __name__ == "__main__":
    unittest.main()
