"""A library planted beside the program must never be loaded.

Fake DLLs named like the libraries the module loads by name (the two rich
edit libraries and the common controls) write a marker file when anything
loads them. The control case runs a plain LoadLibraryA of each name from the
same folder and must pick every fake up, so the marker check is known to work;
the module's UI, started from a folder full of fakes, must leave no marker.

shlwapi.dll is not planted: the module never loads it (it only looks for it
among the loaded libraries), and the system's own libraries import it before
any code of the program runs. Windows protects it as a known DLL; Wine, told
to prefer native copies as below, would take it from the program's folder for
those imports, which no program can prevent.
"""
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import winelib  # noqa: E402

PLANTED = ["riched20.dll", "riched32.dll", "comctl32.dll"]


class DllSafetyTest(winelib.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.fakes = cls.session.root / "fakes"
        cls.fakes.mkdir()
        for name in PLANTED:
            winelib.cross_compile(winelib.FIXTURES / "planted_library.c", cls.fakes / name, shared=True)
        cls.plain_loader = winelib.cross_compile(winelib.FIXTURES / "plain_loader.c",
                                                 cls.session.root / "plain_loader.exe")
        # Wine's own choice between its built-in and a native copy must not
        # decide the outcome: ask it to prefer the file found on the search
        # path, as Windows does.
        cls.env = dict(cls.session.env)
        # The browser control stays off as in every run (the system's own
        # libraries resolve their imports by the loader's search, as for
        # shlwapi above).
        cls.env["WINEDLLOVERRIDES"] = (winelib.WITHOUT_BROWSER_CONTROL + ";" +
                                       ",".join(Path(n).stem for n in PLANTED) + "=n,b")

    def planted_folder(self, *programs):
        folder = self.make_folder("planted")
        for name in PLANTED:
            shutil.copy(self.fakes / name, folder / name)
        for program in programs:
            shutil.copy(program, folder / Path(program).name)
        return folder

    def markers(self, folder):
        return sorted(p.name for p in folder.glob("*.loaded"))

    def test_plain_load_picks_up_each_planted_library(self):
        for name in PLANTED:
            with self.subTest(name=name):
                folder = self.planted_folder(self.plain_loader)
                code, out = self.session.run(folder / "plain_loader.exe", [name], env=self.env)
                self.assertEqual(code, 0, out)
                self.assertEqual(self.markers(folder), [name + ".loaded"])

    def test_ui_libraries_come_from_the_system_folder(self):
        folder = self.planted_folder(winelib.helper("ui_demo.exe"))
        code, out = self.session.run(folder / "ui_demo.exe", ["load"], env=self.env)
        self.assertEqual(code, 0, out)
        loaded = winelib.values(out)
        for name in ("riched32.dll", "riched20.dll", "COMCTL32.DLL", "shlwapi.dll"):
            self.assertEqual(loaded.get(name), "loaded", out)
        self.assertEqual(self.markers(folder), [])

    def test_start_dialog_runs_without_planted_libraries(self):
        # The whole dialog path: rich edit, progress bar, path completion.
        folder = self.planted_folder(winelib.helper("ui_demo.exe"))
        demo = self.session.spawn(folder / "ui_demo.exe", ["start"], env=self.env)
        self.addCleanup(winelib.reap, demo)
        code, listing = self.session.drive("wait", f"title={winelib.START_TITLE}", "list", "click", "id=2")
        status, out = self.session.finish(demo)
        self.assertEqual(code, 0, listing)
        self.assertEqual(status, 1, out)
        self.assertIn("result=0", out)
        self.assertRegex(listing, r"(?im)^103\trichedit")
        self.assertEqual(self.markers(folder), [])

    def test_module_extracts_beside_planted_libraries(self):
        # The real module in a downloads-like folder full of planted DLLs:
        # it shows its start window (no -s), extracts on Install, and never
        # loads one of them.
        folder = self.planted_folder()
        fixture = subprocess.run([str(winelib.SOURCE / "build" / "native" / "tests" / "mv_fixture"), "nested",
                                  str(folder / "a.ulv")], check=True)
        del fixture
        setup = folder / "setup.exe"
        setup.write_bytes((winelib.WIN_BUILD / "control" / "mossvik-sfx.exe").read_bytes() +
                          (folder / "a.ulv").read_bytes())
        dest = folder / "dest"
        dest.mkdir()
        env = dict(self.env)
        process = self.session.spawn(setup, [], cwd=dest, env=env)
        self.addCleanup(winelib.reap, process)
        code, out = self.session.drive("wait", f"title={winelib.START_TITLE}", "timeout=60000",
                                       "click", "id=1", "gone", "timeout=120000")
        self.assertEqual(code, 0, out)
        status, _ = self.session.finish(process, timeout=120)
        self.assertEqual(status, 0)
        self.assertTrue((dest / "top" / "sub" / "deep.txt").is_file())
        self.assertEqual(self.markers(folder), [])


if __name__ == "__main__":
    unittest.main()
