"""Signed installers as the user meets them: mossvik keygen, sfx --sign and
verify; the Linux module's check before anything runs (--verify-key, the
trusted-key list), refusing a missing, foreign or mismatching signature with
exit 2, no file written and no script program started; the signature line of
--check; readers that never look at the signature block; and a file signed
by Authenticode after us that both checks accept."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

SIG_BLOCK = 143  # the signature block's fixed size
WIN_MODULE = os.path.join(os.path.dirname(sfxlib.BUILD.rstrip("/")), "windows", "control", "mossvik-sfx.exe")


def mossvik(*args, cwd=None, env=None):
    e = dict(os.environ)
    e.pop("SOURCE_DATE_EPOCH", None)
    e.update(env or {})
    p = subprocess.run([sfxlib.PACKER, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e,
                       timeout=300)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


def flip(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        b = f.read(1)
        f.seek(offset)
        f.write(bytes([b[0] ^ 0x20]))


class Signatures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="mv-sig-")
        r = cls.root
        for name in ("vendor", "other"):
            code, out, err = mossvik("keygen", os.path.join(r, name))
            assert code == 0, err
        os.makedirs(os.path.join(r, "src", "docs"))
        with open(os.path.join(r, "src", "docs", "readme.txt"), "wb") as f:
            f.write(b"read me\n")
        with open(os.path.join(r, "src", "data.bin"), "wb") as f:
            f.write(sfxlib.xorshift(50000, 3))
        # A Presetup program that leaves a mark: it must never run for a refused file.
        cls.marker = os.path.join(r, "presetup-ran")
        cls.presetup = os.path.join(r, "presetup.sh")
        with open(cls.presetup, "w") as f:
            f.write(f"#!/bin/sh\ntouch '{cls.marker}'\n")
        os.chmod(cls.presetup, 0o755)
        with open(os.path.join(r, "script.txt"), "w") as f:
            f.write(f"Presetup={cls.presetup}\n")
        common = ["--comment", os.path.join(r, "script.txt"), "-C", os.path.join(r, "src"), "."]
        code, _, err = mossvik("sfx", "-q", "--sign", os.path.join(r, "vendor.key"), os.path.join(r, "signed"),
                               *common)
        assert code == 0, err
        code, _, err = mossvik("sfx", "-q", os.path.join(r, "unsigned"), *common)
        assert code == 0, err
        cls.pub = os.path.join(r, "vendor.pub")
        cls.other_pub = os.path.join(r, "other.pub")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def variant(self, name, change=None):
        """A copy of the signed file, changed by change(path, size)."""
        path = os.path.join(self.root, name)
        shutil.copy(os.path.join(self.root, "signed"), path)
        if change:
            change(path, os.path.getsize(path))
        return path

    def install(self, sfx, args=(), env=None):
        ws = sfxlib.Workspace()
        self.addCleanup(ws.close)
        if os.path.exists(self.marker):
            os.remove(self.marker)
        e = {"XDG_CONFIG_HOME": os.path.join(ws.root, "config")}
        e.update(env or {})
        code, lines = sfxlib.run(sfx, ws.dest, args=("-s", "-d", ws.dest, *args), env=e)
        return code, lines, sfxlib.tree(ws.dest), os.path.exists(self.marker)

    def test_module_refuses_before_writing_or_running_anything(self):
        with open(self.pub) as f:
            key_text = f.read().split()[1]
        archive_byte = os.path.getsize(os.path.join(self.root, "unsigned")) - 300  # inside the packed data
        # A module byte the loader never reads (in the last section header, at
        # the end of the file in either Linux module), so the module runs and
        # must refuse itself, whichever build the packer took.
        module_byte = os.path.getsize(sfxlib.default_module()) - 64
        cases = [
            # (name, file, key option, exit code, words of the message)
            ("good", self.variant("good"), self.pub, 0, None),
            ("key as text", self.variant("text"), key_text, 0, None),
            ("another key", self.variant("another"), self.other_pub, 2, "which is not a trusted key"),
            ("unsigned", os.path.join(self.root, "unsigned"), self.pub, 2, "is not signed"),
            ("archive changed", self.variant("archive", lambda p, n: flip(p, archive_byte)), self.pub, 2,
             "changed after it was signed"),
            ("module changed", self.variant("module", lambda p, n: flip(p, module_byte)), self.pub, 2,
             "changed after it was signed"),
            ("signature changed", self.variant("sig", lambda p, n: flip(p, n - 20)), self.pub, 2,
             "changed after it was signed"),
            ("signature cut off", self.variant("cut", lambda p, n: os.truncate(p, n - SIG_BLOCK)), self.pub, 2,
             "is not signed"),
            ("bytes appended", self.variant("tail", lambda p, n: append(p, b"appended")), self.pub, 2,
             "is not signed"),
            ("no such key file", self.variant("nokey"), os.path.join(self.root, "absent.pub"), 2,
             "is not a public key"),
        ]
        for name, sfx, key, want, words in cases:
            with self.subTest(name):
                code, lines, files, ran = self.install(sfx, ("--verify-key", key))
                self.assertEqual(code, want, lines)
                if want == 0:
                    self.assertEqual(files["docs/readme.txt"], b"read me\n")
                    self.assertTrue(ran)
                    continue
                self.assertEqual(files, {}, "nothing may be written")
                self.assertFalse(ran, "no script program may run")
                self.assertTrue(any(words in line for line in lines), lines)

    def test_trusted_key_list_makes_the_check_required(self):
        with open(self.pub) as f:
            vendor_line = f.read()
        with open(self.other_pub) as f:
            other_line = f.read()
        cases = [
            # (list text, file, exit code)
            (None, "unsigned", 0),  # no list: nothing required
            ("# only a comment\n\n", "unsigned", 0),
            (other_line + vendor_line, "signed", 0),
            (other_line, "signed", 2),
            (vendor_line, "unsigned", 2),
            ("not a key at all\n", "signed", 2),  # a damaged list refuses rather than passes
        ]
        for text, name, want in cases:
            with self.subTest(list=text, file=name):
                config = tempfile.mkdtemp(dir=self.root)
                if text is not None:
                    os.makedirs(os.path.join(config, "mossvik-sfx"))
                    with open(os.path.join(config, "mossvik-sfx", "trusted-keys"), "w") as f:
                        f.write(text)
                code, lines, files, ran = self.install(os.path.join(self.root, name),
                                                       env={"XDG_CONFIG_HOME": config})
                self.assertEqual(code, want, lines)
                self.assertEqual(bool(files), want == 0)
                self.assertEqual(ran, want == 0)

    def test_check_tells_the_signature_without_a_key(self):
        _, out, _ = mossvik("verify", os.path.join(self.root, "signed"))
        key_id = out.split("key id ")[1].split()[0]
        changed = self.variant("check-changed", lambda p, n: flip(p, n - SIG_BLOCK - 40))
        for name, sfx, line in [("signed", os.path.join(self.root, "signed"), f"Signature: Ed25519, key id {key_id}"),
                                ("changed", changed, f"Signature: Ed25519, key id {key_id}, does not match the file"),
                                ("unsigned", os.path.join(self.root, "unsigned"), "Signature: none")]:
            with self.subTest(name):
                ws = sfxlib.Workspace()
                self.addCleanup(ws.close)
                p = subprocess.run([sfx, "--check"], cwd=ws.dest, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(ws.root, "c")))
                self.assertEqual(p.stdout.decode().splitlines()[-1], line)

    def test_packer_keygen_and_verify(self):
        key = os.path.join(self.root, "vendor.key")
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        code, _, err = mossvik("keygen", os.path.join(self.root, "vendor"))
        self.assertNotEqual(code, 0, "keygen never replaces a key")
        self.assertIn("cannot create", err)
        signed = os.path.join(self.root, "signed")
        changed = self.variant("verify-changed", lambda p, n: flip(p, 100))
        for args, want in [((signed,), 0), (("--key", self.pub, signed), 0), (("--key", self.other_pub, signed), 3),
                           ((changed,), 3), (("--key", self.pub, os.path.join(self.root, "unsigned")), 2)]:
            with self.subTest(args=args):
                code, _, err = mossvik("verify", *args)
                self.assertEqual(code, want, err)
        code, _, err = mossvik("sfx", "--sign", key, "-", "-C", os.path.join(self.root, "src"), ".")
        self.assertEqual(code, 2, "a signed file is written to a file")

    def test_readers_stop_before_the_signature_block(self):
        """The block lies behind the end block, where no reader goes: the
        packer's list and test and a module without a key take the file as
        unsigned ones; and moved in front of the end block it is an unknown
        service block, which readers skip."""
        signed = os.path.join(self.root, "signed")
        for command in (["list"], ["test"]):
            code, _, err = mossvik(*command, signed)
            self.assertEqual(code, 0, err)
        self.assertEqual(self.install(signed)[0], 0)
        with open(signed, "rb") as f:
            data = f.read()
        end_block, sig = data[-SIG_BLOCK - 7:-SIG_BLOCK], data[-SIG_BLOCK:]
        self.assertEqual(end_block[2], 0x7B)
        self.assertEqual(sig[2], 0x7A)
        self.assertEqual(sig[32:35], b"SIG")
        moved = os.path.join(self.root, "moved")
        with open(moved, "wb") as f:
            f.write(data[:-SIG_BLOCK - 7] + sig + end_block)
        os.chmod(moved, 0o755)
        code, lines, files, _ = self.install(moved)
        self.assertEqual(code, 0, lines)
        self.assertEqual(files["docs/readme.txt"], b"read me\n")
        code, _, err = mossvik("test", moved)
        self.assertEqual(code, 0, err)

    @unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl") and os.path.exists(WIN_MODULE),
                         "osslsigncode, openssl or the Windows module missing")
    def test_authenticode_after_our_signature_keeps_both(self):
        r = tempfile.mkdtemp(dir=self.root)
        ours = os.path.join(r, "setup.exe")
        code, _, err = mossvik("sfx", "-q", "--module", WIN_MODULE, "--sign", os.path.join(self.root, "vendor.key"),
                               ours, "-C", os.path.join(self.root, "src"), ".")
        self.assertEqual(code, 0, err)
        key, cert, both = os.path.join(r, "k.pem"), os.path.join(r, "c.pem"), os.path.join(r, "both.exe")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Mossvik test signer"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", ours, "-out", both], check=True,
                       stdout=subprocess.DEVNULL)
        self.assertGreater(os.path.getsize(both), os.path.getsize(ours) + 500)
        p = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", both], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        self.assertEqual(p.returncode, 0, p.stdout.decode())
        code, out, err = mossvik("verify", "--key", self.pub, both)
        self.assertEqual(code, 0, err)
        # Ours still sees a change inside what Authenticode covers.
        flip(both, os.path.getsize(ours) - SIG_BLOCK - 30)
        self.assertEqual(mossvik("verify", "--key", self.pub, both)[0], 3)


if __name__ == "__main__":
    unittest.main()
