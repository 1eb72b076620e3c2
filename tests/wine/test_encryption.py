"""Encrypted self-extracting files with the Windows module under Wine: the
password is typed into "Enter password" (GETPASSWORD1) by win_driver, and
each run must end like the Linux module's run of the same archive with the
same answer on standard input: exit code, information-window lines (the
archive's own path, which differs, is replaced by <archive>) and files.
The password must not show up in the log."""
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
PASSWORD = "secret"  # the fixtures' test password


def tree(root):
    return {k.replace("\\", "/"): v for k, v in sfxlib.tree(root).items()}


def log_lines(path, encoding, archive):
    """The lines of a log with the archive's path as <archive> and names
    written with '/' (Windows shows '\\', Linux '/')."""
    if not os.path.exists(path):
        return []
    text = Path(path).read_bytes().decode(encoding, "replace")
    return text.replace(archive, "<archive>").replace("\\", "/").splitlines()


class EncryptedOnBothModules(winelib.WineTestCase):
    screenshots = set()

    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def run_linux(self, archive, work, typed):
        dest = work / "linux"
        dest.mkdir()
        sfx = sfxlib.make_sfx(archive, str(work), name="setup-linux")
        log = work / "linux.log"
        stdin = b"" if typed is None else typed.encode() + b"\n"
        code, _ = sfxlib.run(sfx, str(dest), stdin=stdin, env={"MOSSVIK_SFX_LOG": str(log)})
        return code, log_lines(log, "utf-8", str(Path(sfx).resolve())), tree(dest)

    def run_windows(self, archive, work, typed, shown_name, expect_error_lines):
        """typed: the password to enter, or None for Cancel. shown_name: what
        the prompt shows, None for the archive's own path."""
        dest = work / "windows"
        dest.mkdir()
        sfx = sfxlib.make_sfx(archive, str(work), module=str(WIN_MODULE), name="setup.exe")
        log = work / "windows.log"
        env = dict(self.session.env)
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
        process = self.session.spawn(sfx, [], cwd=dest, env=env)
        try:
            if shown_name is not None:  # asked for during the install
                self.session.press_install()
            code = self.answer(process, sfx, typed, shown_name, expect_error_lines)
        finally:
            winelib.reap(process)  # a failed case leaves no window behind for the next one
        raw = log.read_bytes() if log.exists() else b""
        self.assertNotIn(PASSWORD.encode(), raw)
        return code, log_lines(log, "cp1252", winelib.windows_path(sfx)), tree(dest)

    def answer(self, process, sfx, typed, shown_name, expect_error_lines):
        """Answers the prompt, closes what the run leaves open; the exit code."""
        prompt = f"title={winelib.PASSWORD_TITLE}"
        out = self.drive("wait", prompt, "timeout=60000", "gettext", "id=102")
        self.assertEqual(out.strip().splitlines()[-1], shown_name or winelib.windows_path(sfx))
        if typed is None:
            self.drive("wait", prompt, "settext", "id=101", "value=typed then cancelled", "click", "id=2", "gone")
        elif typed == "wrong" and shown_name is not None:
            # A wrong password for an entry is asked for again, twice; after
            # the third the run ends with that verdict and waits for Close.
            for _ in range(2):
                self.drive("wait", prompt, "settext", "id=101", "value=wrong", "click", "id=1", "gone")
                self.drive("wait", "title=Error", "timeout=30000", "click", "id=1", "gone")
            self.drive("wait", prompt, "timeout=30000", "settext", "id=101", "value=wrong", "click", "id=1", "gone")
            start = f"title={winelib.START_TITLE}"
            self.drive("wait", start, "timeout=60000", "waittext", "id=1", "value=Close", "click", "id=1", "gone")
            return self.session.finish(process, timeout=120)[0]
        else:
            self.drive("wait", prompt, "settext", "id=101", f"value={typed}")
            # One picture per kind of prompt (entry, archive) with the typed
            # password in the field.
            kind = "archive" if shown_name is None else "entry"
            if kind not in self.screenshots:
                self.screenshots.add(kind)
                self.session.screenshot(f"encryption-password-{kind}")
            self.drive("wait", prompt, "click", "id=1", "gone")
            if shown_name is None:
                # The headers' password opens the archive before the start
                # window shows; then the install is started.
                self.session.press_install()
        if expect_error_lines:
            # The summary box over the start window; then Close.
            self.drive("wait", "title=Error", "timeout=60000", "click", "id=1", "gone")
            self.drive("wait", f"title={winelib.START_TITLE}", "waittext", "id=1", "value=Close")
            self.drive("wait", f"title={winelib.START_TITLE}", "click", "id=1", "gone")
        return self.session.finish(process, timeout=120)[0]

    def test_same_results_on_both_modules(self):
        # (fixture, typed password or None for Cancel, name the prompt shows
        # (None: the archive), expected exit code)
        cases = [
            ("encrypted36", PASSWORD, "docs\\readme.txt", 0),
            ("encrypted_mix", PASSWORD, "enc29.txt", 0),
            ("encrypted_headers", PASSWORD, None, 0),
            ("encrypted29", "wrong", "docs\\readme.txt", 3),
            ("encrypted_headers", "wrong", None, 3),
            ("encrypted29", None, "docs\\readme.txt", 255),
            ("encrypted_headers", None, None, 255),
        ]
        for scenario, typed, shown_name, expected_code in cases:
            with self.subTest(scenario=scenario, typed=typed):
                work = self.make_folder(scenario)
                archive = sfxlib.fixture(scenario, str(work))
                linux = self.run_linux(archive, work, typed)
                self.assertEqual(linux[0], expected_code, linux[1])
                errors = any(line.startswith("E ") for line in linux[1])
                windows = self.run_windows(archive, work, typed, shown_name, errors)
                if typed == "wrong" and shown_name is not None:
                    # Asked three times, then one verdict instead of a CRC
                    # error for every file (the Linux module asks once).
                    self.assertEqual(windows[0], 3)
                    shown = shown_name.replace("\\", "/")
                    self.assertEqual([line for line in windows[1] if line.startswith("E ")],
                                     [f"E Wrong password for {shown}"])
                    self.assertFalse(any(windows[2].get(name) for name in windows[2]), windows[2])
                    continue
                self.assertEqual(windows[0], linux[0], f"exit code, lines {windows[1]} / {linux[1]}")
                if typed == "wrong" and shown_name:
                    # Linux checks the password once, on the first encrypted
                    # entry, and stops there; Windows goes on as the format has it.
                    self.assertEqual([line for line in linux[1] if line.startswith("E ")],
                                     [f"E Wrong password for {shown_name.replace(chr(92), '/')}: "
                                      "nothing more is extracted"])
                    self.assertTrue(any("wrong password" in line for line in windows[1]), windows[1])
                    continue
                self.assertEqual(windows[1], linux[1])
                self.assertEqual(windows[2], linux[2])
                if expected_code == 0:
                    self.assertTrue(any(v for v in windows[2].values()), windows[2])

    def test_packer_password_with_accents(self):
        # mossvik on Linux takes the password as UTF-8, the module as typed in
        # the ANSI code page: both must hash the same UTF-16 units.
        work = self.make_folder("accents")
        src = work / "src"
        src.mkdir()
        (src / "f.txt").write_bytes(b"accented password\n")
        typed = "p\u00e4ssw\u00f6rd \u00e9t\u00e9"
        archive = work / "accents.ulv"
        env = dict(os.environ, MV_PW=typed)
        result = subprocess.run([sfxlib.PACKER, "create", "--password-env", "MV_PW", "--encrypt-headers", str(archive),
                                 str(src) + "/"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout)
        code, log, files = self.run_windows(str(archive), work, typed, None, False)
        self.assertEqual(code, 0, log)
        self.assertEqual(files, {"f.txt": b"accented password\n"})


if __name__ == "__main__":
    unittest.main()
