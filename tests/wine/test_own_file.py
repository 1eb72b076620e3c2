"""An entry named like the running self-extracting file, in the folder where
that file lies, under Wine: the module must not replace its own file (it
would lose the rest of its archive); without asking, it reports the entry as
a file that cannot be created and goes on with the next."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"


class OwnFileUnderWine(winelib.WineTestCase):
    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def test_own_file_is_never_replaced(self):
        work = self.make_folder("own")
        dest = work / "dest"
        dest.mkdir()
        archive = sfxlib.fixture("self_named", str(work))
        sfx = Path(sfxlib.make_sfx(archive, str(dest), module=str(WIN_MODULE), name="setup.bin"))
        before = sfx.read_bytes()
        log = work / "info.log"
        env = dict(self.session.env)
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
        process = self.session.spawn(sfx, [], cwd=dest, env=env)
        self.addCleanup(winelib.reap, process)
        self.session.press_install()
        # No replace prompt: the own file is refused before the policy asks.
        self.drive("wait", "title=Error", "timeout=60000", "click", "id=1", "gone")
        self.drive("wait", f"title={winelib.START_TITLE}", "waittext", "id=1", "value=Close")
        self.drive("wait", f"title={winelib.START_TITLE}", "click", "id=1", "gone")
        code, _ = self.session.finish(process, timeout=120)
        self.assertEqual(sfx.read_bytes(), before)
        self.assertEqual(code, 9)
        self.assertIn("E Cannot create setup.bin", log.read_bytes().decode("cp1252").splitlines())
        self.assertEqual((dest / "after.txt").read_bytes(), b"after\n")


if __name__ == "__main__":
    unittest.main()
