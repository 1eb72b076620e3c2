"""The Windows module's signature check under Wine: /verify=PUB and the
TrustedKeys registry value make a signature by that key required before the
script is read; a changed archive, another key or no signature is an Error
box and exit 2 with nothing written; a file signed by us and then by
Authenticode passes both checks. (The Mark of the Web cannot be watched here:
Wine keeps no alternate streams; tests/unit/extract/zone_mark_test.cpp checks
it through the recorded OS calls.)"""
import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import sfxlib  # noqa: E402
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
KEY = r"HKCU\Software\Mossvik SFX"


def packer(*args):
    p = subprocess.run([sfxlib.PACKER, *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env={k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}, timeout=300)
    assert p.returncode == 0, p.stderr.decode()


class SignatureCheckUnderWine(winelib.WineTestCase):
    window_manager = True

    def drive(self, *commands):
        code, out = self.session.drive(*commands)
        self.assertEqual(code, 0, f"win_driver {' '.join(commands)}\n{out}")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        w = Path(cls.session.root) / "signing"
        w.mkdir()
        (w / "src" / "docs").mkdir(parents=True)
        (w / "src" / "docs" / "readme.txt").write_bytes(b"read me\n")
        (w / "src" / "data.bin").write_bytes(sfxlib.xorshift(40000, 4))
        for name in ("vendor", "other"):
            packer("keygen", "-q", w / name)
        packer("sfx", "-q", "--module", WIN_MODULE, "--sign", w / "vendor.key", w / "signed.exe", "-C", w / "src", ".")
        cls.work = w

    def install(self, name, sfx, args, refused_box=None):
        dest = self.make_folder(name)
        log = dest.parent / (dest.name + ".log")
        env = dict(self.session.env)
        env["MOSSVIK_SFX_LOG"] = winelib.windows_path(log)
        # A refusal is shown in a box to a person; a silent run (-s) shows
        # none and is checked by its code and log alone.
        process = self.session.spawn(sfx, [*args] if refused_box else ["-s", *args], cwd=dest, env=env)
        self.addCleanup(winelib.reap, process)
        if refused_box:
            self.drive("wait", "title=Error", "timeout=60000")
            self.session.screenshot(refused_box)
            self.drive("wait", "title=Error", "click", "id=1", "gone")
        code, _ = self.session.finish(process, timeout=180)
        lines = log.read_bytes().decode("cp1252").splitlines() if log.exists() else []
        return code, sfxlib.tree(dest), lines

    def test_verify_switch(self):
        pub = self.work / "vendor.pub"
        changed = self.work / "changed.exe"
        data = bytearray((self.work / "signed.exe").read_bytes())
        data[len(data) - 400] ^= 0x40  # inside the packed data
        changed.write_bytes(bytes(data))
        key_text = pub.read_text().split()[1]
        cases = [
            # (name, file, switch value, refused, words of the error line)
            ("good", self.work / "signed.exe", winelib.windows_path(pub), False, None),
            ("key as text", self.work / "signed.exe", key_text, False, None),
            ("changed", changed, winelib.windows_path(pub), True, "was changed after it was signed"),
            ("another key", self.work / "signed.exe", winelib.windows_path(self.work / "other.pub"), True,
             "which is not a trusted key"),
        ]
        for name, sfx, value, refused, words in cases:
            with self.subTest(name):
                code, files, lines = self.install(name.replace(" ", "-"), sfx, [f"/verify={value}"],
                                                  refused_box=f"signature-refused-{name.replace(' ', '-')}"
                                                  if refused else None)
                if not refused:
                    self.assertEqual(code, 0, lines)
                    self.assertEqual(files["docs/readme.txt"], b"read me\n")
                    continue
                self.assertEqual(code, 2, lines)
                self.assertEqual(files, {})
                self.assertTrue(any(line.startswith("E ") and words in line for line in lines), lines)

    def test_a_silent_refusal_waits_for_nobody(self):
        unsigned = self.work / "unsigned.exe"
        if not unsigned.exists():
            packer("sfx", "-q", "--module", WIN_MODULE, unsigned, "-C", self.work / "src", ".")
        code, files, lines = self.install("silent-refusal", unsigned,
                                          [f"/verify={winelib.windows_path(self.work / 'vendor.pub')}"])
        self.assertEqual(code, 2, lines)
        self.assertEqual(files, {})
        self.assertTrue(any(line.startswith("E ") and "is not signed" in line for line in lines), lines)

    def test_trusted_keys_registry_value(self):
        unsigned = self.work / "unsigned.exe"
        if not unsigned.exists():
            packer("sfx", "-q", "--module", WIN_MODULE, unsigned, "-C", self.work / "src", ".")
        other = (self.work / "other.pub").read_text().strip()
        vendor = (self.work / "vendor.pub").read_text().strip()
        self.addCleanup(self.session.wine, ["reg", "delete", KEY, "/v", "TrustedKeys", "/f"])
        for name, keys, sfx, refused in [("listed", [other, vendor], self.work / "signed.exe", False),
                                         ("not-listed", [other], self.work / "signed.exe", True),
                                         ("unsigned", [vendor], unsigned, True)]:
            with self.subTest(name):
                code, _ = self.session.wine(["reg", "add", KEY, "/v", "TrustedKeys", "/t", "REG_MULTI_SZ", "/d",
                                             "\\0".join(keys), "/f"])
                self.assertEqual(code, 0)
                code, files, lines = self.install("reg-" + name, sfx, [], refused_box=None if not refused else
                                                  f"signature-registry-{name}")
                self.assertEqual(code, 2 if refused else 0, lines)
                self.assertEqual(bool(files), not refused)

    @unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl"), "osslsigncode or openssl missing")
    def test_authenticode_on_top(self):
        w = self.work
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", w / "k.pem", "-out",
                        w / "c.pem", "-days", "2", "-subj", "/CN=Mossvik test signer"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        both = w / "both.exe"
        subprocess.run(["osslsigncode", "sign", "-certs", w / "c.pem", "-key", w / "k.pem", "-in", w / "signed.exe",
                        "-out", both], check=True, stdout=subprocess.DEVNULL)
        code, files, lines = self.install("both", both, [f"/verify={winelib.windows_path(w / 'vendor.pub')}"])
        self.assertEqual(code, 0, lines)
        self.assertEqual(files["data.bin"], sfxlib.xorshift(40000, 4))


if __name__ == "__main__":
    unittest.main()
