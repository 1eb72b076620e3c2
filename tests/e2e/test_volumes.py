"""Split self-extracting sets made by mossvik, extracted by the Linux module:
sets of three and four volumes in both naming schemes, a missing volume
answered with a typed path or cancelled, a damaged packed part, an encrypted
entry crossing two volume boundaries, the carry after .u99 and part9 ->
part10, a next volume that is no archive, mossvik list/test on a set, and
alternate streams (kept as extended attributes) with read-only attributes
and times."""
import json
import os
import shutil
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402
from sfxlib import xorshift  # noqa: E402

# Every volume is as large as the first, which holds the module: the data must
# outweigh a few modules (the sanitizer build's is megabytes long).
MODULE_SIZE = os.path.getsize(sfxlib.MODULE) if os.path.exists(sfxlib.MODULE) else 0
FILES = {
    "first.txt": b"the first file\n",
    # stored: crosses volume boundaries
    "docs/big.bin": xorshift(1_000_000, 21) * max(1, -(-3 * MODULE_SIZE // 1_000_000)),
    "docs/notes.txt": b"".join(b"note line %d\n" % i for i in range(2000)),
    "last.bin": xorshift(3000, 22),
}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def attributes_here(folder):
    probe = os.path.join(folder, "xattr-probe")
    with open(probe, "w") as f:
        f.write("p")
    try:
        os.setxattr(probe, "user.mossvik-probe", b"1")
        return True
    except OSError:
        return False
    finally:
        os.remove(probe)


class Volumes(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)
        self.src = os.path.join(self.ws.root, "src")
        for name, data in FILES.items():
            path = os.path.join(self.src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        self.module_size = os.path.getsize(sfxlib.MODULE)

    def mossvik(self, *args, env=None):
        e = dict(os.environ)
        e.update(env or {})
        p = subprocess.run([sfxlib.PACKER, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env=e)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    def make_set(self, volume_size, name="setup.exe", extra=(), source=None, env=None):
        """An sfx set of the sources; returns the volume paths in order."""
        out = os.path.join(self.ws.root, "set", name)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        code, text = self.mossvik("sfx", "--module", sfxlib.MODULE, "--store", "--volume-size", str(volume_size),
                                  *extra, out, (source or self.src) + "/", env=env)
        self.assertEqual(code, 0, text)
        return [line for line in text.splitlines() if line]

    def extract(self, first, stdin=b""):
        shutil.rmtree(self.ws.dest)
        os.mkdir(self.ws.dest)
        log = os.path.join(self.ws.root, "info.log")
        if os.path.exists(log):
            os.remove(log)
        code, lines = sfxlib.run(first, self.ws.dest, stdin=stdin, env={"MOSSVIK_SFX_LOG": log})
        return code, read(log).decode("utf-8").splitlines() if os.path.exists(log) else [], lines

    def expected_tree(self):
        t = dict(FILES)
        t["docs"] = None
        return t

    def volume_size_for(self, count):
        """A volume size that spreads the files over `count` volumes, the
        module in front of the first: the data ends half-way into the last."""
        data = sum(len(d) for d in FILES.values())
        room = (data - (count - 1.5) * self.module_size) / (count - 0.5)
        self.assertGreater(room, 20_000, "the sources are too small for this module")
        return self.module_size + int(room)

    def test_three_and_four_volumes_in_both_schemes(self):
        cases = [
            (3, [], ["setup.part1.exe", "setup.part2.ulv", "setup.part3.ulv"]),
            (4, [], ["setup.part1.exe", "setup.part2.ulv", "setup.part3.ulv", "setup.part4.ulv"]),
            (3, ["--old-volume-names"], ["setup.exe", "setup.u00", "setup.u01"]),
            (4, ["--old-volume-names"], ["setup.exe", "setup.u00", "setup.u01", "setup.u02"]),
        ]
        for count, extra, names in cases:
            size = self.volume_size_for(count)
            with self.subTest(names=names):
                shutil.rmtree(os.path.join(self.ws.root, "set"), ignore_errors=True)
                volumes = self.make_set(size, extra=extra)
                self.assertEqual([os.path.basename(v) for v in volumes], names)
                for v in volumes:
                    self.assertLessEqual(os.path.getsize(v), size)
                code, log, _ = self.extract(volumes[0])
                self.assertEqual(code, 0, log)
                self.assertEqual(sfxlib.tree(self.ws.dest), self.expected_tree())
                froms = [line for line in log if line.startswith("I Extracting from ")]
                self.assertEqual(froms, ["I Extracting from " + n for n in names[1:]])
                self.assertFalse([line for line in log if line.startswith("E ")], log)
                # The packer follows the set too.
                code, text = self.mossvik("test", volumes[0])
                self.assertEqual(code, 0, text)
                code, text = self.mossvik("list", volumes[0])
                self.assertEqual(code, 0, text)
                # The cut file once, with its whole size, packed size and CRC.
                code, listed = self.mossvik("list", "--json", volumes[0])
                self.assertEqual(code, 0, listed)
                rows = [[e["size"], e["packed"], e["method"], e["crc"]]
                        for e in map(json.loads, listed.splitlines()) if e["name"] == "docs/big.bin"]
                big = FILES["docs/big.bin"]
                self.assertEqual(rows, [[len(big), len(big), "stored", "%08x" % zlib.crc32(big)]], listed)
                self.assertEqual([line for line in text.splitlines() if line.startswith("volume ")],
                                 ["volume " + n for n in names[1:]])

    def test_missing_volume_typed_path_and_cancel(self):
        volumes = self.make_set(self.volume_size_for(3))
        # The later volumes are elsewhere (another disc, say): the user types
        # the path of the second, and the third is found beside it.
        other = os.path.join(self.ws.root, "other")
        os.mkdir(other)
        for v in volumes[1:]:
            os.rename(v, os.path.join(other, os.path.basename(v)))
        moved = os.path.join(other, os.path.basename(volumes[1]))
        code, log, out = self.extract(volumes[0], stdin=(moved + "\n").encode())
        self.assertEqual(code, 0, log)
        self.assertEqual(sfxlib.tree(self.ws.dest), self.expected_tree())
        self.assertIn("I Extracting from " + os.path.basename(volumes[2]), log)
        # End of input is Cancel: the volume is absent, the cut file is not
        # left behind, the walk ends there, and the run ends with a warning.
        code, log, out = self.extract(volumes[0], stdin=b"")
        self.assertEqual(code, 1, log)
        self.assertIn("E The required volume is absent", log)
        self.assertFalse([line for line in log if "CRC failed" in line], log)
        self.assertEqual(sfxlib.tree(self.ws.dest), {"docs": None})
        # mossvik list and test name the missing part.
        for command in ("list", "test"):
            code, text = self.mossvik(command, volumes[0])
            self.assertNotEqual(code, 0, text)
            self.assertIn(os.path.basename(volumes[1]), text)

    def test_damaged_packed_part(self):
        volumes = self.make_set(self.volume_size_for(3))
        data = bytearray(read(volumes[1]))
        data[len(data) // 2] ^= 0x5A  # inside big.bin's middle part
        with open(volumes[1], "wb") as f:
            f.write(data)
        code, log, _ = self.extract(volumes[0])
        self.assertEqual(code, 3, log)
        shown = [line.replace("\\", "/") for line in log]
        self.assertIn("E Packed data CRC failed in docs/big.bin", shown)
        # The file is still checked at its end, fails and is not kept;
        # the files after it come out.
        self.assertIn("E CRC failed in docs/big.bin", shown)
        t = sfxlib.tree(self.ws.dest)
        self.assertNotIn("docs/big.bin", t)
        self.assertEqual(t.get("last.bin"), FILES["last.bin"])

    def test_encrypted_entry_across_two_boundaries(self):
        # The data of docs/big.bin is one cipher chain through three volumes;
        # with encrypted headers every volume's headers are encrypted too.
        env = {"MV_PW": "volume secret"}
        for extra in ([], ["--encrypt-headers"]):
            with self.subTest(extra=extra):
                shutil.rmtree(os.path.join(self.ws.root, "set"), ignore_errors=True)
                volumes = self.make_set(self.volume_size_for(3), extra=["--password-env", "MV_PW", *extra], env=env)
                self.assertEqual(len(volumes), 3)
                code, log, _ = self.extract(volumes[0], stdin=b"volume secret\n")
                self.assertEqual(code, 0, log)
                self.assertEqual(sfxlib.tree(self.ws.dest), self.expected_tree())
                self.assertEqual([line for line in log if line.startswith("I Extracting from ")],
                                 ["I Extracting from " + os.path.basename(v) for v in volumes[1:]])

    def test_next_volume_that_is_no_archive(self):
        volumes = self.make_set(self.volume_size_for(3))
        with open(volumes[1], "wb") as f:
            f.write(b"not an archive at all" * 10)
        code, log, _ = self.extract(volumes[0])
        self.assertEqual(code, 2, log)
        self.assertIn("E The archive is either in unknown format or damaged", log)

    def test_long_sets_carry_names(self):
        """part9 -> part10 and .u99 -> .v00: many small volumes behind an
        archive made without the module, whose first volume then gets the
        module in front (the module finds its archive behind itself)."""
        src = os.path.join(self.ws.root, "small")
        os.makedirs(src)
        data = xorshift(110_000, 23)
        with open(os.path.join(src, "spread.bin"), "wb") as f:
            f.write(data)
        for extra, first, count in ((["--old-volume-names"], "carry.exe", 102), ([], "carry.part1.exe", 11)):
            with self.subTest(first=first):
                folder = os.path.join(self.ws.root, "carry-" + str(count))
                os.makedirs(folder)
                size = "1k" if count > 100 else "10k"
                code, text = self.mossvik("create", "--store", "--volume-size", size, *extra,
                                          os.path.join(folder, first), src + "/")
                self.assertEqual(code, 0, text)
                names = [os.path.basename(line) for line in text.splitlines() if line]
                self.assertGreaterEqual(len(names), count)
                last = names[-1]
                if count > 100:
                    self.assertEqual(names[100:102], ["carry.u99", "carry.v00"])
                else:
                    self.assertEqual(names[8:11], ["carry.part9.ulv", "carry.part10.ulv", "carry.part11.ulv"])
                first_path = os.path.join(folder, first)
                archive = read(first_path)
                with open(first_path, "wb") as f:
                    f.write(read(sfxlib.MODULE) + archive)
                os.chmod(first_path, 0o755)
                code, log, _ = self.extract(first_path)
                self.assertEqual(code, 0, log[-5:])
                self.assertEqual(sfxlib.tree(self.ws.dest), {"spread.bin": data})
                self.assertEqual(log[-1], "I Extracting from " + last)

    def test_streams_read_only_and_times(self):
        if not attributes_here(self.ws.root):
            self.skipTest("the test folder's file system keeps no user extended attributes")
        src = os.path.join(self.ws.root, "streams")
        os.makedirs(src)
        main = os.path.join(src, "report.txt")
        single = os.path.join(src, "a")
        for path, text in ((main, b"main data\n"), (single, b"one letter\n")):
            with open(path, "wb") as f:
                f.write(text)
        os.setxattr(main, "user.DosStream.Zone.Identifier:$DATA", b"[ZoneTransfer]\r\nZoneId=3\r\n")
        os.setxattr(main, "user.DosStream.thumb", xorshift(2000, 24))
        os.setxattr(single, "user.DosStream.s:$DATA", b"stream of a")
        os.setxattr(main, "user.other", b"not a stream")
        os.utime(main, (1_500_000_000, 1_600_000_000.5))
        os.chmod(main, 0o444)
        # A security descriptor behind every entry: Linux has none to apply
        # and passes it over without a word.
        acl = os.path.join(self.ws.root, "descriptor.bin")
        with open(acl, "wb") as f:
            f.write(bytes([1, 0, 4, 0x80]) + bytes(16))
        sfx = os.path.join(self.ws.root, "streams.sfx")
        code, text = self.mossvik("sfx", "--module", sfxlib.MODULE, "--streams", "--acl", acl, sfx, src + "/")
        self.assertEqual(code, 0, text)
        code, log, _ = self.extract(sfx)
        self.assertEqual(code, 0, log)
        self.assertEqual(log, ["I Extracting a", "I Extracting report.txt"])
        out = os.path.join(self.ws.dest, "report.txt")
        self.assertEqual(read(out), b"main data\n")
        self.assertEqual(sorted(os.listxattr(out)),
                         ["user.DosStream.Zone.Identifier:$DATA", "user.DosStream.thumb:$DATA"])
        self.assertEqual(os.getxattr(out, "user.DosStream.Zone.Identifier:$DATA"), b"[ZoneTransfer]\r\nZoneId=3\r\n")
        self.assertEqual(os.getxattr(out, "user.DosStream.thumb:$DATA"), xorshift(2000, 24))
        st = os.stat(out)
        self.assertEqual(st.st_mode & 0o222, 0)  # still read-only
        self.assertEqual(st.st_mtime_ns, 1_600_000_000_500_000_000)
        self.assertEqual(os.getxattr(os.path.join(self.ws.dest, "a"), "user.DosStream.s:$DATA"), b"stream of a")


if __name__ == "__main__":
    unittest.main()
