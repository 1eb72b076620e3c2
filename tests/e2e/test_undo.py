"""Installs that can be taken back, on the Linux module: a stop at each phase
and a full disk leave the destination as it was (tree compare); a killed
install is found and taken back by the next run; the uninstaller removes
what the install made and keeps what was changed since."""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

RUNNING = sfxlib.RECORD + ".running"
BIG = 256 << 20  # zeros: packs small, decodes for a while


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def script_file(path, text):
    write(path, ("#!/bin/sh\n" + text).encode())
    os.chmod(path, 0o755)
    return path


def pack(root, name, files, script=None, big=False, level="1"):
    """An installer of `files` ({name: bytes}) and, with big, a zz_big.bin of
    zeros last (the archive keeps the order of the names)."""
    stage = os.path.join(root, name + "-stage")
    for n, data in files.items():
        write(os.path.join(stage, n), data)
    if big:
        with open(os.path.join(stage, "zz_big.bin"), "wb") as f:
            f.truncate(BIG)
    args = [sfxlib.PACKER, "sfx", "-q", "--level", level, "--module", sfxlib.MODULE]
    if script is not None:
        comment = os.path.join(root, name + ".txt")
        write(comment, script.encode())
        args += ["--comment", comment]
    out = os.path.join(root, name)
    subprocess.run(args + [out, "-C", stage, "."], check=True)
    if big:
        os.remove(os.path.join(stage, "zz_big.bin"))
    return out


def wait_for(predicate, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not predicate():
        time.sleep(0.005)
    return predicate()


# What the destination holds before each install: a file the archive
# replaces, one it leaves alone, and a folder of the user's own.
BEFORE = {"a.txt": b"the user's a\n", "keep.txt": b"not the archive's\n", "sub/old.txt": b"old\n"}
ARCHIVE = {"a.txt": b"new a\n", "sub/b.txt": b"new b\n", "new/deep/c.txt": b"new c\n"}


class StopsLeaveTheTreeAsItWas(unittest.TestCase):
    """A stop before, during and after the extraction, during Setup, and a
    full disk: the tree compares equal to the one before the run."""

    @classmethod
    def setUpClass(cls):
        cls.ws = sfxlib.Workspace()

    @classmethod
    def tearDownClass(cls):
        cls.ws.close()

    def fresh_destination(self, name):
        dest = os.path.join(self.ws.root, name)
        for n, data in BEFORE.items():
            write(os.path.join(dest, n), data)
        return dest

    def test_a_stop_at_each_phase_takes_the_install_back(self):
        kill_parent = script_file(os.path.join(self.ws.root, "kill-parent"), "kill -TERM $PPID\nsleep 1\n")
        # Setup's own changes are its own: what it writes stays.
        setup = script_file(os.path.join(self.ws.root, "setup-then-stop"),
                            "echo setup > setup-made.txt\nkill -TERM $PPID\nsleep 1\n")
        cases = [
            # name, script, extra arguments, stop while running (None: the script stops it), what else stays
            ("before", f"Overwrite=1\nPresetup={kill_parent}\n", [], None, {}),
            ("during", "Overwrite=1\n", [], "big", {}),
            ("during-setup", f"Overwrite=1\nSetup={setup}\n", ["--wait"], None, {"setup-made.txt": b"setup\n"}),
        ]
        for name, script, extra, stop, stays in cases:
            with self.subTest(phase=name):
                sfx = pack(self.ws.root, "setup-" + name, ARCHIVE, script, big=True)
                dest = self.fresh_destination("dest-" + name)
                before = sfxlib.tree(dest, with_record=True)
                p = subprocess.Popen([sfx, "-s", *extra], cwd=dest, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=dict(os.environ, NO_COLOR="1"))
                if stop == "big":
                    big = os.path.join(dest, "zz_big.bin")
                    self.assertTrue(wait_for(lambda: os.path.exists(big) and os.path.getsize(big) > 0))
                    p.send_signal(signal.SIGINT)
                out = p.communicate(timeout=120)[0].decode(errors="replace")
                self.assertEqual(p.returncode, 255, out)
                self.assertEqual(sfxlib.tree(dest, with_record=True), {**before, **stays}, out)

    def test_a_stop_after_the_extraction_takes_the_install_back(self):
        # A damaged file is an error line, not a stop: the terminal then waits
        # for Enter after the extraction (its summary shown), and a break there
        # takes it back.
        archive = sfxlib.fixture("crc", self.ws.root)
        sfx = sfxlib.make_sfx(archive, self.ws.root, name="setup-crc")
        dest = self.fresh_destination("dest-after")
        before = sfxlib.tree(dest, with_record=True)
        p = subprocess.Popen([sfx], cwd=dest, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=dict(os.environ, NO_COLOR="1"))
        p.stdin.write(b"\n")  # the destination as offered
        p.stdin.flush()
        seen = b""
        while b"retry the installation" not in seen:
            chunk = p.stdout.read1(4096)
            if not chunk:
                break
            seen += chunk
        self.assertIn(b"retry the installation", seen)
        self.assertTrue(any(n != "a.txt" and n not in before for n in sfxlib.tree(dest)), "nothing was extracted")
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=60)
        self.assertEqual(p.returncode, 255, seen)
        self.assertEqual(sfxlib.tree(dest, with_record=True), before)

    def test_a_full_disk_takes_the_install_back(self):
        dest = os.path.join(self.ws.root, "small-disk")
        os.makedirs(dest)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", dest],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("a small file system needs root (mount tmpfs)")
        try:
            for n, data in BEFORE.items():
                write(os.path.join(dest, n), data)
            before = sfxlib.tree(dest, with_record=True)
            sfx = pack(self.ws.root, "setup-full", ARCHIVE, "Overwrite=1\n", big=True)
            code, lines = sfxlib.run(sfx, dest)
            self.assertEqual(code, 5, lines)
            self.assertEqual(sfxlib.tree(dest, with_record=True), before, lines)
        finally:
            subprocess.run(["umount", dest])


class KilledInstall(unittest.TestCase):
    """SIGKILL leaves the running record and the files set aside; the next
    run of any installer into that folder finds it, says so, and takes it
    back before it installs (a silent run does so without asking)."""

    def setUp(self):
        self.ws = sfxlib.Workspace()

    def tearDown(self):
        self.ws.close()

    def killed(self):
        for n, data in BEFORE.items():
            write(os.path.join(self.ws.dest, n), data)
        before = sfxlib.tree(self.ws.dest)
        sfx = pack(self.ws.root, "setup-big", ARCHIVE, "Overwrite=1\n", big=True)
        p = subprocess.Popen([sfx, "-s"], cwd=self.ws.dest, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        big = os.path.join(self.ws.dest, "zz_big.bin")
        self.assertTrue(wait_for(lambda: os.path.exists(big) and os.path.getsize(big) > 0))
        p.send_signal(signal.SIGKILL)
        p.wait(timeout=60)
        left = sfxlib.tree(self.ws.dest, with_record=True)
        self.assertIn(RUNNING, left)
        self.assertEqual(left["a.txt.mossvik-old"], BEFORE["a.txt"])  # set aside, not copied
        return before

    def test_the_next_run_takes_the_killed_install_back(self):
        before = self.killed()
        other = pack(self.ws.root, "setup-other", {"other.txt": b"other\n"})
        code, lines = sfxlib.run(other, self.ws.dest)
        self.assertEqual(code, 0, lines)
        self.assertIn(f"The unfinished install in {self.ws.dest} was undone", lines)
        self.assertEqual(sfxlib.tree(self.ws.dest), {**before, "other.txt": b"other\n"})
        self.assertNotIn(RUNNING, sfxlib.tree(self.ws.dest, with_record=True))

    def test_declining_leaves_everything_for_later(self):
        self.killed()
        left = sfxlib.tree(self.ws.dest, with_record=True)
        other = pack(self.ws.root, "setup-other", {"other.txt": b"other\n"})
        code, lines = sfxlib.run(other, self.ws.dest, args=(), stdin=b"\nn\n")  # the destination, then No
        self.assertEqual(code, 255, lines)
        self.assertTrue(any("did not finish" in line for line in lines), lines)
        self.assertEqual(sfxlib.tree(self.ws.dest, with_record=True), left)


class Uninstaller(unittest.TestCase):
    """Reinstall over a changed install, then uninstall: the files that
    were changed since are kept and named, everything else the installs
    made goes, what was there before stays."""

    def setUp(self):
        self.ws = sfxlib.Workspace()

    def tearDown(self):
        self.ws.close()

    def test_reinstall_then_uninstall_keeps_changed_files(self):
        write(os.path.join(self.ws.dest, "mine.txt"), b"the user's\n")
        before = sfxlib.tree(self.ws.dest)
        dest = os.path.join(self.ws.dest, "app")  # made by the install
        first = pack(self.ws.root, "v1", {"a.txt": b"a1\n", "only-v1.txt": b"v1\n", "sub/b.txt": b"b1\n"},
                     "Uninstall=Demo, Makers\n")
        second = pack(self.ws.root, "v2", {"a.txt": b"a2\n", "sub/b.txt": b"b2\n", "sub/c.txt": b"c2\n"},
                      "Uninstall=Demo, Makers\nOverwrite=1\n")
        self.assertEqual(sfxlib.run(first, self.ws.dest, args=("-s", "-d", dest))[0], 0)
        write(os.path.join(dest, "sub", "b.txt"), b"changed by the user before the reinstall\n")
        code, lines = sfxlib.run(second, self.ws.dest, args=("-s", "-d", dest))
        self.assertEqual(code, 0, lines)
        write(os.path.join(dest, "a.txt"), b"changed after the reinstall\n")
        write(os.path.join(dest, "sub", "user.txt"), b"the user's own\n")

        info = subprocess.run([sfxlib.PACKER, "uninstall-info", dest], capture_output=True, text=True)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn("only-v1.txt", info.stdout)  # carried over from the first install's record
        self.assertIn("replaced     sub/b.txt", info.stdout)

        uninstall = os.path.join(dest, "uninstall")
        installed = sfxlib.tree(dest, with_record=True)
        dry = subprocess.run([uninstall, "--dry-run"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(dry.returncode, 1, dry.stdout)
        self.assertIn("Would remove sub/c.txt", dry.stdout)
        self.assertEqual(sfxlib.tree(dest, with_record=True), installed)

        gone = subprocess.run([uninstall, "-s"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(gone.returncode, 1, gone.stdout)  # a warning: something was kept
        self.assertEqual(sorted(gone.stdout.splitlines()), ["Kept a.txt: it was changed after the install"])
        self.assertEqual(sfxlib.tree(self.ws.dest), {
            **before, "app": None, "app/sub": None,
            "app/a.txt": b"changed after the reinstall\n", "app/sub/user.txt": b"the user's own\n"})

    def test_everything_unchanged_goes_with_its_folders(self):
        before = sfxlib.tree(self.ws.dest)
        dest = os.path.join(self.ws.dest, "app")
        sfx = pack(self.ws.root, "v1", {"a.txt": b"a\n", "deep/er/b.txt": b"b\n"}, "Uninstall=Demo\n")
        self.assertEqual(sfxlib.run(sfx, self.ws.dest, args=("-s", "-d", dest))[0], 0)
        p = subprocess.run([os.path.join(dest, "uninstall")], input=b"y\n", stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertIn(b"Demo was removed", p.stdout)
        self.assertEqual(sfxlib.tree(self.ws.dest), before)

    def test_uninstaller_arguments(self):
        dest = os.path.join(self.ws.dest, "app")
        sfx = pack(self.ws.root, "v1", {"a.txt": b"a\n"}, "Uninstall=Demo\n")
        self.assertEqual(sfxlib.run(sfx, self.ws.dest, args=("-s", "-d", dest))[0], 0)
        uninstall = os.path.join(dest, "uninstall")
        installed = sfxlib.tree(dest, with_record=True)
        cases = [
            # arguments, stdin, exit code, a line the output holds
            (["--help"], b"", 0, "Files the install replaced are not brought back"),
            (["--bogus"], b"", 2, "Unknown option --bogus"),
            ([], b"n\n", 255, "Remove Demo from"),
        ]
        for args, stdin, code, text in cases:
            with self.subTest(args=args):
                p = subprocess.run([uninstall, *args], input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertEqual(p.returncode, code, p.stdout)
                self.assertIn(text, p.stdout.decode())
                self.assertEqual(sfxlib.tree(dest, with_record=True), installed)

    def test_no_uninstaller_without_the_command(self):
        sfx = pack(self.ws.root, "plain", {"a.txt": b"a\n"})
        self.assertEqual(sfxlib.run(sfx, self.ws.dest)[0], 0)
        self.assertEqual(sorted(sfxlib.tree(self.ws.dest, with_record=True)), [sfxlib.RECORD, "a.txt"])


if __name__ == "__main__":
    unittest.main()
