"""The Windows module under Wine against the Linux module: the same archives,
appended to each module and run with -s in a fresh folder, must give the same
exit code, the same information-window lines and the same extracted files.

The information window of each run is read from the log copy that
MOSSVIK_SFX_LOG asks for. Runs with error lines leave the start window open
with a summary box; the test closes both as a user would (OK, then Close)."""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"

# Scenarios of mv_fixture whose names are plain ASCII (the ANSI code pages of
# the two systems differ, so non-ASCII names are compared by tree only).
SCENARIOS = ["crc", "nested", "hostile", "damaged_header", "truncated", "unknown_method", "empty", "comment", "bad_name",
             "packed", "packed_solid", "packed_damaged", "ppm_text", "ppm_solid", "ppm_mixed",
             "filtered_exe", "filtered_delta", "filtered_rgb", "filtered_audio", "filtered_wrap",
             "filtered_interpreted", "unselected", "main_header_crc"]
# Damage the Linux module finds before the first write (and so writes nothing).
CHECKED_BEFORE_WRITING = {"truncated"}


def tree(root):
    return {k.replace("\\", "/"): v for k, v in sfxlib.tree(root).items()}


def without_reasons(linux, windows):
    """The Linux lines with the system's reason taken off where the Windows
    line is the same report without one ("Cannot create x: Invalid argument"
    against "Cannot create x"): the Linux module names the reason, the
    Windows module keeps its texts as they are."""
    out = []
    for i, line in enumerate(linux):
        other = windows[i] if i < len(windows) else None
        out.append(other if other is not None and line.startswith(other + ": ") else line)
    return out


class ModuleParity(winelib.WineTestCase):
    def run_linux(self, archive, work):
        dest = work / "linux"
        dest.mkdir()
        sfx = sfxlib.make_sfx(archive, str(work), name="setup-linux")
        log = work / "linux.log"
        code, _ = sfxlib.run(sfx, str(dest), env={"MOSSVIK_SFX_LOG": str(log)})
        return code, winelib.log_lines(log, "utf-8", "/"), tree(dest)

    def run_windows(self, archive, work, screenshot, expect_error_lines, title=winelib.START_TITLE):
        dest = work / "windows"
        dest.mkdir()
        sfx = sfxlib.make_sfx(archive, str(work), module=str(WIN_MODULE), name="setup.exe")
        log = work / "windows.log"
        env = dict(self.session.env)
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
        # A silent run never waits for a person: a run whose summary box and
        # Close are to be seen is run shown, and its Install pressed.
        process = self.session.spawn(sfx, [] if expect_error_lines else ["-s"], cwd=dest, env=env)
        self.addCleanup(winelib.reap, process)
        if expect_error_lines:
            self.session.press_install(title)
            # The summary box over the start window; then Close.
            self.drive("wait", "title=Error", "timeout=60000")
            self.session.screenshot(screenshot)
            self.drive("wait", "title=Error", "click", "id=1", "gone")
            self.drive("wait", f"title={title}", "waittext", "id=1", "value=Close")
            self.session.screenshot_showing(screenshot + "-window", (160, 0, 0))
            self.drive("wait", f"title={title}", "click", "id=1", "gone")
        code, _ = self.session.finish(process, timeout=120)
        return code, winelib.log_lines(log, "cp1252", "\\"), tree(dest)

    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def test_same_results_on_both_modules(self):
        for scenario in SCENARIOS:
            with self.subTest(scenario=scenario):
                work = self.make_folder(scenario)
                archive = sfxlib.fixture(scenario, str(work))
                linux = self.run_linux(archive, work)
                errors = any(line.startswith("E ") for line in linux[1])
                # The packed fixtures' scripts give the start window its title.
                title = "Packed" if scenario.startswith("packed") else winelib.START_TITLE
                windows = self.run_windows(archive, work, f"parity-{scenario}", errors, title)
                self.assertEqual(windows[0], linux[0], f"exit code, lines {windows[1]} / {linux[1]}")
                if scenario in CHECKED_BEFORE_WRITING:
                    # Linux walks the headers first and installs nothing from
                    # a copy cut short; Windows extracts up to the cut, as the
                    # format has it.
                    self.assertEqual(linux[1], ["E The archive is cut short: nothing was installed. "
                                                "Please download a fresh copy"])
                    self.assertEqual(linux[2], {})
                    self.assertIn("E Unexpected end of archive", windows[1])
                    continue
                self.assertEqual(windows[1], without_reasons(linux[1], windows[1]))
                self.assertEqual(windows[2], linux[2])

    def test_unicode_names_extract_alike(self):
        work = self.make_folder("unicode")
        archive = sfxlib.fixture("unicode", str(work))
        linux = self.run_linux(archive, work)
        windows = self.run_windows(archive, work, "parity-unicode", False)
        self.assertEqual(windows[0], linux[0])
        self.assertEqual(windows[2], linux[2])


if __name__ == "__main__":
    unittest.main()
