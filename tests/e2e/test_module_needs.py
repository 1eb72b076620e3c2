"""What the shipped Linux module needs from the system it runs on: the static
build (build/static, musl) has no program interpreter and no shared library at
all, stays small, carries no archive signature, and extracts as the
development build does; cmake --install installs it, and the installed packer
puts it in front of every installer."""
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

SOURCE = os.environ.get("MV_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")
STATIC = os.environ.get("MV_STATIC_MODULE") or os.path.join(SOURCE, "build", "static", "control", "mossvik-sfx")

PT_DYNAMIC, PT_INTERP = 2, 3
DT_NEEDED, DT_STRTAB = 1, 5


def elf_needs(path):
    """(interpreter or None, [needed libraries]) of a 64-bit little-endian ELF file."""
    data = open(path, "rb").read()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, path
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    interp, dynamic, loads = None, None, []
    for i in range(phnum):
        p_type, _, p_offset, p_vaddr, _, p_filesz = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        if p_type == PT_INTERP:
            interp = data[p_offset:p_offset + p_filesz].rstrip(b"\0").decode()
        elif p_type == PT_DYNAMIC:
            dynamic = (p_offset, p_filesz)
        elif p_type == 1:
            loads.append((p_vaddr, p_offset, p_filesz))
    needed = []
    if dynamic:
        entries, strtab = [], None
        for at in range(dynamic[0], dynamic[0] + dynamic[1], 16):
            tag, value = struct.unpack_from("<qQ", data, at)
            if tag == 0:
                break
            if tag == DT_STRTAB:
                strtab = value
            entries.append((tag, value))
        # The string table's address, as a file offset.
        base = next(off + (strtab - va) for va, off, size in loads if va <= strtab < va + size)
        for tag, value in entries:
            if tag == DT_NEEDED:
                end = data.index(b"\0", base + value)
                needed.append(data[base + value:end].decode())
    return interp, needed


class ShippedModule(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(STATIC):
            self.fail(f"{STATIC} is missing: scripts/build.sh static builds it (Debian package musl-tools)")

    def test_needs_nothing_from_the_system(self):
        interp, needed = elf_needs(STATIC)
        self.assertIsNone(interp)
        self.assertEqual(needed, [])
        size = os.path.getsize(STATIC)
        self.assertLess(size, 327680, size)
        data = open(STATIC, "rb").read()
        self.assertEqual(data.find(bytes([0x55, 0x6C, 0x76, 0x21, 0x1A, 0x07])), -1)

    def test_reads_a_shared_library_list(self):
        # The reader itself, on a program that does need libraries.
        interp, needed = elf_needs(sys.executable if os.path.exists(sys.executable) else "/bin/sh")
        self.assertTrue(interp)
        self.assertTrue(any(n.startswith("libc.so") for n in needed), needed)

    def test_extracts_as_the_development_build(self):
        results = []
        for module in (sfxlib.MODULE, STATIC):
            ws = sfxlib.Workspace()
            try:
                sfx = sfxlib.make_sfx(sfxlib.fixture("nested", ws.root), ws.root, module=module)
                code, lines = sfxlib.run(sfx, ws.dest)
                # The closing line names the folder, which differs between the
                # runs, and the time taken.
                lines = [re.sub(r" in [0-9.]+ s$", " in T s", line.replace(ws.dest, "DEST")) for line in lines]
                results.append((code, sfxlib.tree(ws.dest), lines))
            finally:
                ws.close()
        self.assertEqual(results[0][0], 0, results[0][2])
        self.assertEqual(results[0], results[1])

    def test_installed_packer_embeds_the_shipped_module(self):
        prefix = sfxlib.Workspace()
        self.addCleanup(prefix.close)
        p = subprocess.run(["cmake", "--install", sfxlib.BUILD, "--prefix", prefix.root],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(p.returncode, 0, p.stdout)
        installed = os.path.join(prefix.root, "share", "mossvik", "mossvik-sfx")
        self.assertEqual(elf_needs(installed), (None, []))
        self.assertEqual(open(installed, "rb").read(), open(STATIC, "rb").read())
        packer = os.path.join(prefix.root, "bin", "mossvik")
        out = os.path.join(prefix.root, "setup.run")
        p = subprocess.run([packer, "sfx", "-q", "-C", SOURCE, out, "examples"], stderr=subprocess.PIPE, timeout=120,
                           env=sfxlib.without_module_path())
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(os.path.getsize(installed)), open(installed, "rb").read())
        # A packer without its modules says how to get them.
        alone = os.path.join(prefix.root, "a", "b")  # nothing beside it or above it
        os.makedirs(alone)
        shutil.copy(packer, alone)
        for choice, how in (("windows", "./scripts/build.sh windows"), ("linux", "./scripts/build.sh static")):
            with self.subTest(module=choice):
                p = subprocess.run([os.path.join(alone, "mossvik"), "sfx", "--module", choice, "-C", SOURCE, out,
                                    "examples"], stderr=subprocess.PIPE, timeout=60, env=sfxlib.without_module_path())
                self.assertEqual(p.returncode, 2)
                err = p.stderr.decode()
                self.assertIn(f"no {choice} module found", err)
                self.assertIn(how, err)
                self.assertIn("cmake --install", err)


if __name__ == "__main__":
    unittest.main()
