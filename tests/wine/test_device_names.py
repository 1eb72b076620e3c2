"""Reserved device names under Wine: the Windows module refuses NUL, CON.txt,
docs\\aux.h and the rest with one line each, from any host, also with
Overwrite=1 (NUL once swallowed a file) and without it (CON once raised a
replace prompt that a silent run waited on), and makes the look-alikes."""
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
REFUSED = ["NUL", "CON.txt", "docs\\aux.h", "com1", "LPT9.log. ", "conin$", "Prn .x", "unix\\nul", "unix\\CON.txt"]
MADE = {"console.txt": b"win console.txt\n", "nul_.txt": b"win nul_.txt\n", "com0": b"win com0\n",
        "docs/readme.txt": b"win docs\\readme.txt\n"}


class DeviceNamesUnderWine(winelib.WineTestCase):
    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")

    def packed_with_overwrite(self, work):
        """The same names packed on Linux (Unix-host entries) behind Overwrite=1."""
        stage = work / "stage"
        for name in REFUSED + list(MADE):
            path = stage / name.replace("\\", "/")
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"packed\n")
        comment = work / "script.txt"
        comment.write_bytes(b"Overwrite=1\r\n")
        out = work / "setup.exe"
        subprocess.run([sfxlib.PACKER, "sfx", "--module", str(WIN_MODULE), "--comment", str(comment), str(out),
                        str(stage) + "/"], check=True, stdout=subprocess.DEVNULL)
        return out

    def test_device_names_are_refused_with_one_line_each(self):
        for overwrite in (False, True):
            with self.subTest(overwrite=overwrite):
                work = self.make_folder(f"devices{int(overwrite)}")
                dest = work / "dest"
                dest.mkdir()
                if overwrite:
                    sfx = self.packed_with_overwrite(work)
                    made = {name: b"packed\n" for name in MADE}
                else:
                    archive = sfxlib.fixture("device_names", str(work))
                    sfx = sfxlib.make_sfx(archive, str(work), module=str(WIN_MODULE), name="setup.exe")
                    made = MADE
                log = work / "info.log"
                env = dict(self.session.env)
                env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
                process = self.session.spawn(sfx, ["-s"], cwd=dest, env=env)
                self.addCleanup(winelib.reap, process)
                # A silent run shows no box and waits for no Close: the code
                # and the log tell.
                code, _ = self.session.finish(process, timeout=120)
                self.assertEqual(code, 9)
                lines = log.read_bytes().decode("cp1252").splitlines()
                errors = sorted(line for line in lines if line.startswith("E "))
                self.assertEqual(errors, sorted(f"E Cannot create {name}: the name is a device of Windows"
                                                for name in REFUSED))
                files = {k: v for k, v in sfxlib.tree(str(dest)).items() if v is not None}
                self.assertEqual(files, made)


if __name__ == "__main__":
    import unittest
    unittest.main()
