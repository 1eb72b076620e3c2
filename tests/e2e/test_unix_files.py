"""Files of a Unix host come back as they were packed on Linux: permission
bits less the umask (never setuid, setgid or sticky), the first-bytes rule for
programs only for entries of Windows hosts, folder times after their contents,
symbolic links as stored (counted when they point outside), nothing ever
written through a link, and every file after a link whole."""
import datetime
import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402


def local_seconds(*fields):
    return datetime.datetime(*fields).timestamp()


class UnixFiles(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)

    def run_module(self, scenario, args=("-s",), umask=0o022, as_nobody=False):
        sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)
        e = dict(os.environ, NO_COLOR="1")
        command = [sfx, *args]
        if as_nobody:
            # Root writes into any folder: the run that must be refused runs as nobody.
            os.chmod(self.ws.root, 0o755)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
        p = subprocess.run(command, cwd=self.ws.dest, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=e, umask=umask, timeout=120)
        return p.returncode, p.stderr.decode("utf-8", "replace").splitlines()

    def mode(self, name):
        return stat.S_IMODE(os.lstat(os.path.join(self.ws.dest, name)).st_mode)

    def test_modes_as_packed_less_the_umask(self):
        for umask, rows in (
            (0o022, {"private.txt": 0o600, "plain.txt": 0o644, "bin/tool": 0o755, "setuid": 0o755,
                     "elf644": 0o644, "win_elf": 0o755, "win_text.txt": 0o644, "locked/inside.txt": 0o444,
                     "locked": 0o555, "bin": 0o755}),
            (0o077, {"private.txt": 0o600, "plain.txt": 0o600, "bin/tool": 0o700, "setuid": 0o700,
                     "elf644": 0o600, "win_elf": 0o700, "win_text.txt": 0o600}),
        ):
            with self.subTest(umask=oct(umask)):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                code, lines = self.run_module("unix_modes", umask=umask)
                self.assertEqual(code, 0, lines)
                for name, expected in rows.items():
                    self.assertEqual(oct(self.mode(name)), oct(expected), name)
                with open(os.path.join(self.ws.dest, "locked/inside.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"inside a read-only folder\n")

    def test_folder_times_after_their_contents(self):
        code, lines = self.run_module("unix_modes")
        self.assertEqual(code, 0, lines)
        self.assertEqual(os.stat(os.path.join(self.ws.dest, "bin")).st_mtime, local_seconds(2019, 3, 4, 5, 6, 8))
        self.assertEqual(os.stat(os.path.join(self.ws.dest, "locked")).st_mtime, local_seconds(2018, 1, 2, 3, 4, 6))

    def test_links_are_made_as_stored_never_through_a_link(self):
        code, lines = self.run_module("unix_links")
        d = self.ws.dest
        self.assertEqual(os.readlink(os.path.join(d, "lib/libx.so")), "libx.so.1")
        with open(os.path.join(d, "lib/libx.so"), "rb") as f:
            self.assertEqual(f.read(), b"library\n")
        self.assertEqual(os.readlink(os.path.join(d, "top_lib")), "lib")
        # Links that point outside are made as stored, and counted in one line.
        self.assertEqual(os.readlink(os.path.join(d, "escape")), "../outside.txt")
        self.assertEqual(os.readlink(os.path.join(d, "absolute")), "/etc/passwd")
        self.assertIn("Links pointing outside the destination: 2", lines)
        # Made through a link made just before: refused, so nothing appears in lib/.
        self.assertFalse(os.path.lexists(os.path.join(d, "lib/through")))
        with open(os.path.join(d, "after.txt"), "rb") as f:
            self.assertEqual(f.read(), b"after the links\n")
        self.assertIn("through", "\n".join(lines))
        self.assertEqual(code, 9, lines)

    def test_files_after_a_link_keep_their_bytes(self):
        # A packed tree where links (inside, outside, dangling) come before
        # and between files, folders and links interleaved, through the
        # module and through the packer's extract, at each kind of packing.
        src = os.path.join(self.ws.root, "in")
        files = {"d/b.txt": b"".join(b"%d\n" % i for i in range(1, 51)),
                 "d/e/f.bin": bytes(range(256)) * 40, "g.txt": b"g" * 3000, "z/last.txt": b"last\n"}
        links = {"d/a-link": "target", "d/c-up": "../g.txt", "d/e/abs": "/usr", "y-link": "d/e",
                 "d/out": "../../outside.txt"}
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        for name, target in links.items():
            os.symlink(target, os.path.join(src, name))
        for how in ([], ["--store"], ["--solid"], ["--best", "--solid"]):
            for via in ("module", "extract"):
                with self.subTest(how=how, via=via):
                    out = os.path.join(self.ws.root, "out-%s-%s" % (via, "".join(how)))
                    os.mkdir(out)
                    sfx = os.path.join(self.ws.root, "s-%s.sfx" % "".join(how))
                    if not os.path.exists(sfx):
                        subprocess.run([sfxlib.PACKER, "sfx", *how, "--module", sfxlib.MODULE, sfx, src + "/"],
                                       check=True, stdout=subprocess.DEVNULL)
                    command = [sfx, "-s"] if via == "module" else [sfxlib.PACKER, "extract", "-C", out, sfx]
                    p = subprocess.run(command, cwd=out, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, timeout=120)
                    said = p.stdout.decode("utf-8", "replace")
                    self.assertEqual(p.returncode, 0, said)
                    for name, data in files.items():
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertEqual(f.read(), data, name)
                    for name, target in links.items():
                        self.assertEqual(os.readlink(os.path.join(out, name)), target, name)
                    self.assertIn("Links pointing outside the destination: 2", said)

    def test_a_planted_link_is_not_followed(self):
        outside = os.path.join(self.ws.root, "outside")
        os.mkdir(outside)
        os.symlink(outside, os.path.join(self.ws.dest, "lib"))
        code, lines = self.run_module("unix_links")
        self.assertEqual(os.listdir(outside), [], lines)
        self.assertNotEqual(code, 0, lines)

    # Kept as is, the planted link stays where the archive has a folder; the
    # files meant for that folder are then refused, not written through it.
    def test_a_planted_link_kept_is_not_written_through(self):
        outside = os.path.join(self.ws.root, "outside")
        os.mkdir(outside)
        os.symlink(outside, os.path.join(self.ws.dest, "lib"))
        code, lines = self.run_module("unix_links", args=("-s", "--overwrite=skip"))
        self.assertEqual(os.listdir(outside), [], lines)

    def test_a_read_only_destination_says_why(self):
        os.chmod(self.ws.dest, 0o555)
        code, lines = self.run_module("unix_modes", as_nobody=os.geteuid() == 0)
        self.assertEqual(code, 9, lines)
        self.assertTrue(any("Cannot create folder" in l and "Permission denied" in l for l in lines), lines)


if __name__ == "__main__":
    unittest.main()
