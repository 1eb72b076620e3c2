"""Links and hard links planted beside the destination, under Wine: the
Windows module's Delete removes a link itself and never its target nor what
a folder link holds, and a file written over an existing name never writes
into the file another name (a hard link, a file link, a dangling link)
points to. Wine shows a link to a file as a plain file, so only a module
that never writes or deletes an existing name in place passes."""
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"

OUTSIDE = {"file": b"outside file\n", "hfile": b"outside hard-linked\n", "dir/x.txt": b"outside dir\n",
           "dir2/y.txt": b"outside dir2\n", "file2": b"outside file2\n"}


class LinksBesideTheDestination(winelib.WineTestCase):
    def prepare(self, name):
        work = self.make_folder(name)
        outside, dest = work / "outside", work / "dest"
        for rel, data in OUTSIDE.items():
            (outside / rel).parent.mkdir(parents=True, exist_ok=True)
            (outside / rel).write_bytes(data)
        dest.mkdir()
        return work, outside, dest

    def make(self, work, script, files):
        stage = work / "stage"
        stage.mkdir()
        for rel, data in files.items():
            (stage / rel).parent.mkdir(parents=True, exist_ok=True)
            (stage / rel).write_bytes(data)
        comment = work / "script.txt"
        comment.write_bytes(script.replace("\n", "\r\n").encode("cp1252"))
        out = work / "setup.exe"
        subprocess.run([sfxlib.PACKER, "sfx", "--module", str(WIN_MODULE), "--comment", str(comment), str(out),
                        str(stage) + "/"], check=True, stdout=subprocess.DEVNULL)
        return out

    def run_silent(self, sfx, dest):
        process = self.session.spawn(sfx, ["-s"], cwd=dest, env=dict(self.session.env))
        self.addCleanup(winelib.reap, process)
        code, _ = self.session.finish(process, timeout=120)
        return code

    def assert_outside_whole(self, outside):
        for rel, data in OUTSIDE.items():
            self.assertTrue((outside / rel).exists(), rel)
            self.assertEqual((outside / rel).read_bytes(), data, rel)
        self.assertFalse((outside / "nothing").exists())

    def test_delete_removes_links_never_their_targets(self):
        # (mask, names that must be gone afterwards). A folder link is removed
        # itself on Windows; Wine 8 cannot remove one through the Windows
        # calls, so there it may stay, but only as the same link.
        cases = [("linkfile", ["linkfile"]), ("linkdir", []), ("link*", ["linkfile"]),
                 ("*", ["linkfile", "own.txt", "sub/plain.txt", "sub/flink"]), ("sub", ["sub/plain.txt", "sub/flink"])]
        links = {"linkfile": "../outside/file", "linkdir": "../outside/dir", "sub/inner": "../../outside/dir2",
                 "sub/flink": "../../outside/file2"}
        for number, (mask, gone) in enumerate(cases):
            with self.subTest(mask=mask):
                work, outside, dest = self.prepare(f"delete{number}")
                (dest / "sub").mkdir()
                for rel, target in links.items():
                    os.symlink(target, dest / rel)
                (dest / "sub" / "plain.txt").write_bytes(b"in the tree\n")
                (dest / "own.txt").write_bytes(b"own\n")
                sfx = self.make(work, f"Delete={mask}\n", {"new.txt": b"new\n"})
                self.assertEqual(self.run_silent(sfx, dest), 0)
                self.assert_outside_whole(outside)
                for name in gone:
                    self.assertFalse(os.path.lexists(dest / name), name)
                for rel, target in links.items():
                    if os.path.lexists(dest / rel):
                        self.assertEqual(os.readlink(dest / rel), target, rel)
                self.assertEqual((dest / "new.txt").read_bytes(), b"new\n")

    def test_folder_links_next_to_a_folder_just_written_are_not_descended(self):
        # The way of a name is looked at once for a folder, then not again
        # for the next names in it: a link one step further down ("sub/deep")
        # or beside it under a name that begins the same ("sub2") must still
        # be found, before and after the plain folder's other names.
        work, outside, dest = self.prepare("beside")
        (dest / "sub").mkdir()
        os.symlink("../../outside/dir", dest / "sub" / "deep")
        os.symlink("../outside/dir2", dest / "sub2")
        files = {"sub/a.txt": b"a\n", "sub/deep/b.txt": b"b\n", "sub2/c.txt": b"c\n", "sub/z.txt": b"z\n"}
        sfx = self.make(work, "Overwrite=1\n", files)
        self.assertEqual(self.run_silent(sfx, dest), 9)
        self.assert_outside_whole(outside)
        self.assertEqual(sorted(os.listdir(outside / "dir")), ["x.txt"])
        self.assertEqual(sorted(os.listdir(outside / "dir2")), ["y.txt"])
        self.assertEqual((dest / "sub" / "a.txt").read_bytes(), b"a\n")
        self.assertEqual((dest / "sub" / "z.txt").read_bytes(), b"z\n")
        self.assertEqual(os.readlink(dest / "sub" / "deep"), "../../outside/dir")
        self.assertEqual(os.readlink(dest / "sub2"), "../outside/dir2")

    def test_overwrite_replaces_links_and_hard_links_with_own_files(self):
        work, outside, dest = self.prepare("overwrite")
        os.link(outside / "hfile", dest / "hl")
        os.symlink("../outside/file", dest / "linkfile")
        os.symlink("../outside/nothing", dest / "dangling")
        files = {"hl": b"new hl\n", "linkfile": b"new linkfile\n", "dangling": b"new dangling\n"}
        sfx = self.make(work, "Overwrite=1\n", files)
        self.assertEqual(self.run_silent(sfx, dest), 0)
        self.assert_outside_whole(outside)
        for name, data in files.items():
            with self.subTest(name=name):
                self.assertFalse((dest / name).is_symlink())
                self.assertEqual(os.stat(dest / name).st_nlink, 1)
                self.assertEqual((dest / name).read_bytes(), data)
        # No fresh name left behind (the install's record aside).
        self.assertEqual(sorted(n for n in os.listdir(dest) if n != sfxlib.RECORD), sorted(files))


if __name__ == "__main__":
    import unittest
    unittest.main()
