"""A signed installer: the built Windows self-extracting file signed with
osslsigncode and a certificate made here with openssl. Signing rewrites the
header's checksum and certificate entry and appends the signature behind the
archive; the module must still find its archive and extract it."""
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


def tree(root):
    return {k.replace("\\", "/"): v for k, v in sfxlib.tree(root).items()}


@unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl"), "osslsigncode or openssl missing")
class SignedInstaller(winelib.WineTestCase):
    def sign(self, unsigned, work):
        key, cert, signed = work / "key.pem", work / "cert.pem", work / "signed.exe"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Mossvik test signer"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Mossvik test",
                        "-in", unsigned, "-out", signed], check=True, stdout=subprocess.DEVNULL)
        return signed

    def test_signed_file_still_extracts(self):
        work = self.make_folder("signed")
        archive = sfxlib.fixture("nested", str(work))
        unsigned = Path(sfxlib.make_sfx(archive, str(work), module=str(WIN_MODULE), name="setup.exe"))
        signed = self.sign(unsigned, work)
        data, plain = signed.read_bytes(), unsigned.read_bytes()
        # The signature lies behind the archive: the file grew, the archive is unchanged.
        self.assertGreater(len(data), len(plain))
        archive_bytes = Path(archive).read_bytes()
        at = data.find(archive_bytes[:64])
        self.assertEqual(data[at:at + len(archive_bytes)], archive_bytes)
        self.assertGreaterEqual(len(data) - (at + len(archive_bytes)), 512)  # certificate table
        # The header's certificate entry (data directory 4) points at it.
        pe = int.from_bytes(data[0x3C:0x40], "little")
        cert_offset = int.from_bytes(data[pe + 24 + 128:pe + 24 + 132], "little")
        self.assertGreaterEqual(cert_offset, at + len(archive_bytes))

        dest = work / "dest"
        dest.mkdir()
        code, _ = self.session.run(signed, ["-s"], cwd=dest, timeout=300)
        self.assertEqual(code, 0)
        got = tree(dest)
        self.assertEqual(got["top/sub/deep.txt"], b"deep file\n")
        self.assertEqual(got["root.bin"], sfxlib.xorshift(70000, 1))
        self.assertEqual(len([k for k in got if k.startswith("many/")]), 200)


if __name__ == "__main__":
    unittest.main()
