"""Self-extracting files whose entries carry filters extract exactly: E8/E9
chosen by name and by ELF header over blocks spanning window flushes, delta,
RGB and audio by switch, a solid run with a file above 4 MiB so filter blocks
cross the window's end, and a non-standard program the module has to
interpret. The mossvik CLI's --filter switch is checked to change the packed
stream (smaller than without filters) and still round-trip."""
import os
import json
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

OPS = bytes([0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89, 0x45, 0xFC, 0xC3, 0x6A, 0x00, 0x50, 0x5D, 0x33, 0xC0, 0x90])


def x86_like(n, seed):
    """Code-like bytes with calls and jumps to 64 fixed targets (as mv_fixture)."""
    x = (seed * 2654435761 + 1) & 0xFFFFFFFF
    v = bytearray()
    while len(v) < n:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        if x & 7 == 0:
            rel = (0x2000 + ((x >> 8) & 63) * 0x310 - (len(v) + 5)) & 0xFFFFFFFF
            v.append(0xE9 if x & 8 else 0xE8)
            v += rel.to_bytes(4, "little")
        else:
            v.append(OPS[(x >> 4) & 15])
    return bytes(v[:n])


def smooth(n, channels, seed):
    x = (seed * 2654435761 + 1) & 0xFFFFFFFF
    v = bytearray(n)
    for i in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        t, c = divmod(i, channels)
        v[i] = (t * (c + 1) * 3 // 7 + (x & 3)) & 0xFF
    return bytes(v)


def expected(scenario):
    if scenario == "filtered_exe":
        tool = b"\x7fELF" + x86_like(300000, 22)[4:]
        return {"setup.exe": x86_like(700000, 21), "bin": None, "bin/tool": tool, "lib": None,
                "lib/small.dll": x86_like(3000, 23), "readme.txt": b"not filtered\n"}
    if scenario == "filtered_delta":
        return {"samples.dat": smooth(300000, 3, 24), "short.dat": smooth(5, 3, 25)}
    if scenario == "filtered_rgb":
        return {"image.rgb": smooth(960 * 300, 3, 26)}
    if scenario == "filtered_audio":
        return {"sound.raw": smooth(250001, 2, 27)}
    if scenario == "filtered_wrap":
        return {"big.exe": x86_like(4 * 1024 * 1024 + 500000, 28), "notes.txt": b"between\n",
                "after.dll": x86_like(400000, 29)}
    if scenario == "filtered_interpreted":
        return {"interpreted.exe": x86_like(600000, 30)}
    raise KeyError(scenario)


SCENARIOS = ["filtered_exe", "filtered_delta", "filtered_rgb", "filtered_audio", "filtered_wrap",
             "filtered_interpreted"]


def packed_sizes(path):
    out = subprocess.run([sfxlib.PACKER, "list", "--json", path], stdout=subprocess.PIPE, check=True).stdout.decode()
    return {e["name"]: e["packed"] for e in map(json.loads, out.splitlines())}


class FilteredExtraction(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)

    def test_fixtures_extract_exactly(self):
        for scenario in SCENARIOS:
            with self.subTest(scenario=scenario):
                dest = os.path.join(self.ws.root, "dest-" + scenario)
                os.mkdir(dest)
                sfx = sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root, name=scenario)
                code, lines = sfxlib.run(sfx, dest)
                self.assertEqual(code, 0, lines)
                self.assertEqual(sfxlib.tree(dest), expected(scenario))

    def test_cli_switches_filter_and_round_trip(self):
        source = os.path.join(self.ws.root, "source")
        os.mkdir(source)
        cases = [  # (switch, file name, data)
            ([], "app.exe", x86_like(400000, 41)),
            (["--filter", "e8"], "code.bin", x86_like(300000, 42)),
            (["--filter", "delta:3"], "samples.dat", smooth(200000, 3, 43)),
            (["--filter", "rgb:960:1"], "image.rgb", smooth(960 * 150, 3, 44)),
            (["--filter", "audio:2"], "sound.raw", smooth(150000, 2, 45)),
        ]
        for switch, name, data in cases:
            with self.subTest(switch=switch):
                folder = os.path.join(source, name + ".d")
                os.mkdir(folder)
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
                out = os.path.join(self.ws.root, "setup-" + name)
                plain = os.path.join(self.ws.root, "plain-" + name)
                subprocess.run([sfxlib.PACKER, "sfx", "--module", sfxlib.MODULE, *switch, out, folder + "/"], check=True)
                subprocess.run([sfxlib.PACKER, "sfx", "--module", sfxlib.MODULE, "--filter", "none", plain, folder + "/"],
                               check=True)
                self.assertLess(packed_sizes(out)[name], packed_sizes(plain)[name])
                dest = os.path.join(self.ws.root, "dest-" + name)
                os.mkdir(dest)
                code, lines = sfxlib.run(out, dest)
                self.assertEqual(code, 0, lines)
                self.assertEqual(sfxlib.tree(dest), {name: data})

    def test_cli_refuses_bad_switches(self):
        target = os.path.join(self.ws.root, "x.ulv")
        for value in ("delta", "delta:0", "rgb:100:1", "rgb:960:3", "audio:x", "lzma"):
            with self.subTest(value=value):
                p = subprocess.run([sfxlib.PACKER, "create", "--filter", value, target, self.ws.dest],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(p.returncode, 2)
                self.assertIn(b"mossvik:", p.stderr)
                self.assertFalse(os.path.exists(target))

    def test_help_names_the_switch(self):
        out = subprocess.run([sfxlib.PACKER, "--help"], stdout=subprocess.PIPE, check=True).stdout.decode()
        for word in ("--filter", "delta:CHANNELS", "rgb:WIDTH:GREEN", "audio:CHANNELS", "e8e9"):
            self.assertIn(word, out)


if __name__ == "__main__":
    unittest.main()
