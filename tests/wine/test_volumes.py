"""Split sets made by mossvik on both modules: the same set behind the
Linux module and behind the Windows module under Wine gives the same exit
code, information-window lines and files (three and four volumes in both
naming schemes, a damaged packed part, a next volume that is no archive);
the next-volume dialog answered with a typed path and cancelled; and
alternate streams of a read-only file, as far as Wine keeps them.

Wine has no alternate streams of its own: a stream "<file>:<name>" opened
through CreateFileW becomes a file of that very name beside the file, so the
test reads the stream's data from there. Security descriptors are left to
the unit tests, which watch the calls through the seam."""
import hashlib
import os
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402
from sfxlib import xorshift  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"

FILES = {
    "first.txt": b"the first file\n",
    "docs/big.bin": xorshift(300_000, 31),
    "docs/notes.txt": b"".join(b"note line %d\n" % i for i in range(1000)),
    "last.bin": xorshift(3000, 32),
}


def tree(root):
    """{name: SHA-256 of the data, or None for a folder}: digests keep a
    failed comparison's difference readable (and quick to compute)."""
    return {k.replace("\\", "/"): None if v is None else hashlib.sha256(v).hexdigest()
            for k, v in sfxlib.tree(root).items()}


def mossvik(*args):
    p = subprocess.run([sfxlib.PACKER, *map(str, args)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if p.returncode != 0:
        raise AssertionError(p.stdout.decode())
    return [line for line in p.stdout.decode().splitlines() if line]


class VolumeSets(winelib.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.src = Path(cls.session.root) / "src"
        for name, data in FILES.items():
            path = cls.src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)

    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")
        return out

    def make_set(self, work, volume_size, old_names=False, damage=None):
        """The archive volumes without a module (the first one is given a
        module in front per run); returns their file names."""
        first = work / "archive" / ("setup.exe" if old_names else "setup.part1.exe")
        first.parent.mkdir()
        names = mossvik("create", "--store", "--volume-size", volume_size,
                        *(["--old-volume-names"] if old_names else []), first, f"{self.src}/")
        if damage:
            damage([Path(n) for n in names])
        return [Path(n) for n in names]

    def place(self, volumes, folder, module, skip=()):
        """The set in a folder of its own, the module before the first volume."""
        folder.mkdir()
        for i, v in enumerate(volumes):
            if v.name in skip:
                continue
            data = v.read_bytes()
            if i == 0:
                data = Path(module).read_bytes() + data
            (folder / v.name).write_bytes(data)
        first = folder / volumes[0].name
        os.chmod(first, 0o755)
        return first

    def run_linux(self, volumes, work, stdin=b"", skip=()):
        first = self.place(volumes, work / "linux-set", sfxlib.MODULE, skip)
        dest = work / "linux"
        dest.mkdir()
        log = work / "linux.log"
        code, _ = sfxlib.run(str(first), str(dest), stdin=stdin, env={"MOSSVIK_SFX_LOG": str(log)})
        return code, winelib.log_lines(log, "utf-8", "/"), tree(dest)

    def run_windows(self, volumes, work, screenshot, expect_error_lines, skip=(), answer=None, fatal=False):
        first = self.place(volumes, work / "windows-set", WIN_MODULE, skip)
        dest = work / "windows"
        dest.mkdir()
        log = work / "windows.log"
        env = dict(self.session.env)
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
        process = self.session.spawn(first, [], cwd=dest, env=env)
        self.addCleanup(winelib.reap, process)
        self.session.press_install()
        if answer:
            answer(screenshot)
        if fatal:
            # The run ends at once; a module that waits for Close after a
            # fatal error shows the start window with its Close button.
            deadline = time.monotonic() + 60
            while process.poll() is None and time.monotonic() < deadline:
                code, _ = self.session.drive("wait", f"title={winelib.START_TITLE}", "timeout=2000", "waittext",
                                             "id=1", "value=Close", "timeout=2000")
                if code == 0 and process.poll() is None:
                    self.session.screenshot(screenshot)
                    self.session.drive("wait", f"title={winelib.START_TITLE}", "click", "id=1", "gone")
        elif expect_error_lines:
            self.drive("wait", "title=Error", "timeout=60000")
            self.session.screenshot(screenshot)
            self.drive("wait", "title=Error", "click", "id=1", "gone")
            self.drive("wait", f"title={winelib.START_TITLE}", "waittext", "id=1", "value=Close")
            self.drive("wait", f"title={winelib.START_TITLE}", "click", "id=1", "gone")
        code, _ = self.session.finish(process, timeout=180)
        return code, winelib.log_lines(log, "cp1252", "\\"), tree(dest)

    def assert_same(self, windows, linux):
        self.assertEqual(windows[0], linux[0], f"exit code, lines {windows[1]} / {linux[1]}")
        self.assertEqual(windows[1], linux[1])
        self.assertEqual(windows[2], linux[2])

    def test_same_results_on_both_modules(self):
        def damage(names):
            data = bytearray(names[1].read_bytes())
            data[len(data) // 2] ^= 0x5A
            names[1].write_bytes(data)

        def not_archive(names):
            names[1].write_bytes(b"not an archive at all" * 10)

        expected = dict({k: hashlib.sha256(v).hexdigest() for k, v in FILES.items()}, docs=None)
        cases = [
            ("new3", "120k", False, None, 3),
            ("old4", "90k", True, None, 4),
            ("damaged", "120k", False, damage, 3),
            ("not-archive", "120k", False, not_archive, 3),
        ]
        for name, size, old_names, change, count in cases:
            with self.subTest(set=name):
                work = self.make_folder(name)
                volumes = self.make_set(work, size, old_names, change)
                self.assertEqual(len(volumes), count)
                linux = self.run_linux(volumes, work)
                errors = any(line.startswith("E ") for line in linux[1])
                windows = self.run_windows(volumes, work, f"volumes-{name}", errors, fatal=name == "not-archive")
                self.assert_same(windows, linux)
                if change is None:
                    self.assertEqual(linux[0], 0, linux[1])
                    self.assertEqual(linux[2], expected)
                    self.assertEqual([line for line in linux[1] if line.startswith("I Extracting from")],
                                     ["I Extracting from " + v.name for v in volumes[1:]])

    def test_next_volume_dialog_typed_path_and_cancel(self):
        work = self.make_folder("asked")
        volumes = self.make_set(work, "120k")
        elsewhere = work / "elsewhere"
        elsewhere.mkdir()
        for v in volumes[1:]:
            shutil.copy(v, elsewhere / v.name)
        title = f"title={winelib.NEXT_VOLUME_TITLE}"

        def typed(screenshot):
            shown = self.drive("wait", title, "timeout=60000", "gettext", "id=101")
            self.assertIn(volumes[1].name, shown)
            self.session.screenshot(screenshot)
            self.drive("wait", title, "settext", "id=101",
                       "value=" + winelib.windows_path(elsewhere / volumes[1].name), "click", "id=1", "gone")

        typed_work = work / "typed"
        typed_work.mkdir()
        skip = {v.name for v in volumes[1:]}
        linux = self.run_linux(volumes, typed_work, stdin=(str(elsewhere / volumes[1].name) + "\n").encode(),
                               skip=skip)
        windows = self.run_windows(volumes, typed_work, "volumes-typed", False, skip=skip, answer=typed)
        self.assertEqual(linux[0], 0, linux[1])
        self.assert_same(windows, linux)

        def cancelled(screenshot):
            self.drive("wait", title, "timeout=60000", "click", "id=2", "gone")

        cancel_work = work / "cancel"
        cancel_work.mkdir()
        linux = self.run_linux(volumes, cancel_work, stdin=b"", skip=skip)
        windows = self.run_windows(volumes, cancel_work, "volumes-cancel", True, skip=skip, answer=cancelled)
        self.assertEqual(linux[0], 1, linux[1])
        self.assertIn("E The required volume is absent", linux[1])
        self.assert_same(windows, linux)

    def test_streams_of_a_read_only_file(self):
        src = Path(self.make_folder("streams-src"))
        main = src / "report.txt"
        main.write_bytes(b"main data\n")
        try:
            os.setxattr(main, "user.DosStream.thumb:$DATA", b"thumbnail bytes")
        except OSError:
            self.skipTest("the test folder's file system keeps no user extended attributes")
        os.setxattr(main, "user.DosStream.Zone.Identifier:$DATA", b"[ZoneTransfer]\r\nZoneId=3\r\n")
        os.utime(main, (1_500_000_000, 1_600_000_000))
        os.chmod(main, 0o444)
        work = self.make_folder("streams")
        archive = work / "streams.ulv"
        mossvik("create", "--streams", archive, f"{src}/")
        sfx = sfxlib.make_sfx(str(archive), str(work), module=str(WIN_MODULE), name="streams.exe")
        dest = work / "windows"
        dest.mkdir()
        log = work / "windows.log"
        env = dict(self.session.env)
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
        process = self.session.spawn(sfx, ["-s"], cwd=dest, env=env)
        self.addCleanup(winelib.reap, process)
        code, _ = self.session.finish(process, timeout=120)
        self.assertEqual(code, 0, winelib.log_lines(log, "cp1252", "\\"))
        out = dest / "report.txt"
        self.assertEqual(out.read_bytes(), b"main data\n")
        # Wine's form of the two streams: files named after the stream paths.
        self.assertEqual((dest / "report.txt:thumb:$DATA").read_bytes(), b"thumbnail bytes")
        self.assertEqual((dest / "report.txt:Zone.Identifier:$DATA").read_bytes(), b"[ZoneTransfer]\r\nZoneId=3\r\n")
        st = os.stat(out)
        # The packer stores the file as made on a Unix host; the Windows
        # module gives such an entry the plain file attributes, so it is not
        # read-only here (the read-only clear and restore around the streams
        # is checked with the recorded calls in the unit tests). The time put
        # back after the streams were written is.
        self.assertNotEqual(st.st_mode & 0o200, 0, oct(st.st_mode))
        self.assertEqual(int(st.st_mtime), 1_600_000_000)


if __name__ == "__main__":
    unittest.main()
