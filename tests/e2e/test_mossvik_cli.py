"""The mossvik command line as a user of tar and zip meets it: help and
errors, paths kept as given, excludes, duplicate names, Unix modes and links,
names that are not UTF-8, inputs that cannot be read, standard input and
output, the extract command and its replace policy, honest exit codes, and
packing on several threads giving the same bytes as on one."""
import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402


def mossvik(*args, cwd=None, stdin=subprocess.DEVNULL, env=None):
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.run([sfxlib.PACKER, *args], cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=e, timeout=300, start_new_session=True)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


class Cli(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()
        self.addCleanup(self.ws.close)
        self.root = self.ws.root
        self.src = os.path.join(self.root, "src")
        self.files = {"a.txt": b"alpha\n" * 3000, "sub/b.bin": sfxlib.xorshift(70000, 7),
                      "sub/deeper/c.txt": b"gamma gamma\n" * 999, "empty": b""}
        for name, data in self.files.items():
            write(os.path.join(self.src, name), data)

    def path(self, name):
        return os.path.join(self.root, name)

    def entries(self, archive, *extra):
        code, out, err = mossvik("list", "--json", *extra, archive)
        self.assertEqual(code, 0, err)
        return {e["name"]: e for e in map(json.loads, out.decode().splitlines())}

    def test_help_version_and_usage_errors(self):
        cases = [  # (args, exit code, text expected on stdout or stderr)
            (["--help"], 0, "mossvik extract"),
            (["create", "--help"], 0, "--exclude-from FILE"),
            (["help", "list"], 0, "--json"),
            (["extract", "-h"], 0, "--overwrite ask|all|skip"),
            (["--version"], 0, "mossvik "),
            (["frob"], 2, "unknown command frob"),
            (["help", "frob"], 2, "unknown command frob"),
            (["sfx"], 2, "sfx needs OUTPUT"),
            (["create", "--module", "x", "a.ulv", "src"], 2, "--module does not apply to create"),
            (["create", "--jobs", "0", "a.ulv", "src"], 2, "--jobs takes 1 to 1024"),
            (["list", "--bogus", "a.ulv"], 2, "unknown option --bogus"),
            (["create", "a.ulv", "../src"], 2, "\"..\" part"),
            (["create", "--solid-groups", "2", "a.ulv", "src"], 2, "applies to --solid"),
        ]
        for args, want, text in cases:
            with self.subTest(args=args):
                code, out, err = mossvik(*args, cwd=self.root)
                self.assertEqual(code, want, err)
                self.assertIn(text, out.decode() + err)
                if want:
                    self.assertTrue(err.startswith("mossvik: "), err)
        # Every exit code is explained where a user looks for it.
        code, out, _ = mossvik("test", "--help")
        for c in ("0 success", "3 damaged data", "5 write error", "255 stopped"):
            self.assertIn(c, out.decode())
        self.assertFalse(os.path.exists(self.path("a.ulv")))

    def test_paths_are_kept_as_given(self):
        cases = [  # (operands, -C folder or None, expected names)
            (["src"], None, {"src/", "src/a.txt", "src/empty", "src/sub/", "src/sub/b.bin", "src/sub/deeper/",
                             "src/sub/deeper/c.txt"}),
            (["src/"], None, {"a.txt", "empty", "sub/", "sub/b.bin", "sub/deeper/", "sub/deeper/c.txt"}),
            (["src/sub/deeper/c.txt", "./src/a.txt"], None, {"src/sub/deeper/c.txt", "src/a.txt"}),
            (["sub", "a.txt"], "src", {"sub/", "sub/b.bin", "sub/deeper/", "sub/deeper/c.txt", "a.txt"}),
            (["."], "src/sub", {"b.bin", "deeper/", "deeper/c.txt"}),
        ]
        for operands, base, names in cases:
            with self.subTest(operands=operands, base=base):
                archive = self.path("p.ulv")
                extra = ["-C", base] if base else []
                code, _, err = mossvik("create", "-q", *extra, archive, *operands, cwd=self.root)
                self.assertEqual(code, 0, err)
                self.assertEqual(set(self.entries(archive)), names)

    def test_excludes_and_duplicate_names(self):
        archive = self.path("x.ulv")
        patterns = self.path("patterns")
        write(patterns, b"# comment line\n\n*.bin\n")
        code, _, err = mossvik("create", "--exclude", "src/sub/deeper", "--exclude-from", patterns, archive, "src",
                               cwd=self.root)
        self.assertEqual(code, 0, err)
        self.assertEqual(set(self.entries(archive)), {"src/", "src/a.txt", "src/empty", "src/sub/"})
        # Two folders of one name merge; two files of one name are an error naming both.
        write(self.path("other/sub/z.txt"), b"z")
        code, _, err = mossvik("create", archive, "src/", "other/", cwd=self.root)
        self.assertEqual(code, 0, err)
        self.assertEqual([n for n in self.entries(archive) if n == "sub/"], ["sub/"])
        write(self.path("other/a.txt"), b"another a")
        os.remove(archive)
        code, _, err = mossvik("create", archive, "src/", "other/", cwd=self.root)
        self.assertEqual(code, 2)
        self.assertIn("two inputs give the name a.txt", err)
        self.assertIn("src/a.txt", err)
        self.assertIn("other/a.txt", err)
        self.assertFalse(os.path.exists(archive))
        # The archive inside the tree it packs is left out, also when it exists already.
        inside = os.path.join(self.src, "self.ulv")
        for _ in range(2):
            code, _, err = mossvik("create", inside, "src/", cwd=self.root)
            self.assertEqual(code, 0, err)
            self.assertNotIn("self.ulv", self.entries(inside))
        self.assertIn("the archive itself, not packed", err)

    def test_modes_links_and_inputs_that_cannot_be_packed(self):
        os.chmod(os.path.join(self.src, "a.txt"), 0o751)
        os.symlink("sub/b.bin", os.path.join(self.src, "link"))
        os.symlink("nowhere", os.path.join(self.src, "dangling"))
        bad_name = os.path.join(os.fsencode(self.src), b"latin1-\xe9.txt")
        with open(bad_name, "wb") as f:
            f.write(b"latin-1 named")
        archive = self.path("m.ulv")
        code, _, err = mossvik("create", archive, "src/", cwd=self.root)
        self.assertEqual(code, 1, err)  # packed the rest, then a warning
        self.assertIn("latin1-\\xe9.txt: the name is not valid UTF-8", err)
        e = self.entries(archive)
        self.assertEqual((e["a.txt"]["host"], e["a.txt"]["mode"], e["a.txt"]["attributes"] & 0o7777),
                         (3, "-rwxr-x--x", 0o751))
        self.assertEqual(e["sub/"]["mode"][0], "d")
        self.assertEqual((e["link"]["mode"], e["link"]["size"]), ("lrwxrwxrwx", len("sub/b.bin")))
        self.assertEqual(e["dangling"]["mode"][0], "l")
        self.assertNotIn("latin1-", " ".join(e))
        # Following links: the file's data instead; a dangling link has none
        # and is reported with the system's reason, the rest still packed.
        code, _, err = mossvik("create", "--follow-links", archive, "src/", cwd=self.root)
        self.assertEqual(code, 1, err)
        self.assertIn("dangling: No such file or directory", err)
        e = self.entries(archive)
        self.assertEqual((e["link"]["mode"][0], e["link"]["size"]), ("-", 70000))
        self.assertNotIn("dangling", e)

    def test_round_trip_through_extract_and_pipes(self):
        archive = self.path("r.ulv")
        code, out, err = mossvik("create", archive, "src/", cwd=self.root)
        self.assertEqual(code, 0, err)
        self.assertIn(b"r.ulv: 6 entries", out)  # the closing summary
        code, out, err = mossvik("extract", "-C", self.path("dest/new/deep"), archive)
        self.assertEqual(code, 0, err)
        got = {k: v for k, v in sfxlib.tree(self.path("dest/new/deep")).items() if v is not None}
        self.assertEqual(got, self.files)
        # create to standard output, list and extract from standard input.
        p = subprocess.run([sfxlib.PACKER, "create", "-", "src/"], cwd=self.root, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=True)
        self.assertEqual(p.stdout, read(archive))
        with open(archive, "rb") as f:
            code, out, err = mossvik("list", "-", stdin=f)
        self.assertEqual(code, 0, err)
        self.assertIn(b"4 files, 2 folders", out)
        with open(archive, "rb") as f:
            code, out, err = mossvik("extract", "-q", "-C", self.path("piped"), "-", stdin=f)
        self.assertEqual((code, out), (0, b""), err)
        self.assertEqual(sfxlib.tree(self.path("piped"))["sub/b.bin"], self.files["sub/b.bin"])
        # test says nothing per entry unless -v.
        code, out, err = mossvik("test", archive)
        self.assertEqual((code, out.decode().strip()), (0, archive + ": 6 entries tested, all OK"), err)
        code, out, err = mossvik("test", "-v", archive)
        self.assertIn("sub/deeper/c.txt", out.decode().replace("\\", "/"))

    def test_extract_replace_policy(self):
        archive = self.path("o.ulv")
        self.assertEqual(mossvik("create", archive, "src/", cwd=self.root)[0], 0)
        cases = [  # (switch, typed answers, a.txt afterwards)
            (["--overwrite=skip"], b"", b"old"),
            (["--overwrite=all"], b"", self.files["a.txt"]),
            ([], b"n\nn\nn\nn\n", b"old"),
            ([], b"y\ny\ny\ny\n", self.files["a.txt"]),
        ]
        for switch, typed, want in cases:
            with self.subTest(switch=switch, typed=typed):
                dest = self.path("o-" + "".join(switch) + typed.decode()[:1])
                write(os.path.join(dest, "a.txt"), b"old")
                p = subprocess.run([sfxlib.PACKER, "extract", *switch, "-C", dest, archive], input=typed,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(read(os.path.join(dest, "a.txt")), want)
                self.assertEqual(read(os.path.join(dest, "sub/b.bin")), self.files["sub/b.bin"])

    def test_honest_exit_codes(self):
        archive = self.path("e.ulv")
        env = {"MV_PW": "a secret"}
        self.assertEqual(mossvik("create", "--password-env", "MV_PW", archive, "src/", cwd=self.root, env=env)[0], 0)
        not_archive = self.path("plain.txt")
        write(not_archive, b"just text\n" * 100)
        cases = [  # (args, exit code, message)
            (["test", archive], 2, "encrypted, and no password was given"),
            (["extract", "-C", self.path("x"), archive], 2, "encrypted, and no password was given"),
            (["test", not_archive], 2, "not an archive"),
            (["list", not_archive], 2, "not an archive"),
            (["test", self.path("missing.ulv")], 6, "No such file or directory"),
            (["list", self.root], 2, "not an archive (a folder)"),
        ]
        for args, want, text in cases:
            with self.subTest(args=args):
                code, _, err = mossvik(*args)
                self.assertEqual(code, want, err)
                self.assertIn("mossvik: ", err)
                self.assertIn(text, err)
        code, out, err = mossvik("list", archive)
        self.assertEqual(code, 0, err)
        self.assertIn(b"*a.txt", out)  # encrypted entries are marked
        if os.path.exists("/dev/full"):
            for args in (["list", archive], ["--help"]):
                with self.subTest(full=args):
                    with open("/dev/full", "wb") as full:
                        p = subprocess.run([sfxlib.PACKER, *args], stdout=full, stderr=subprocess.PIPE)
                    self.assertEqual(p.returncode, 5)
                    self.assertIn(b"write error", p.stderr)

    def test_list_shows_methods_comment_and_totals(self):
        script = self.path("script.txt")
        write(script, b";The script\r\nTitle=Listed\r\n")
        archive = self.path("l.ulv")
        for args, method in ((["--store"], "stored"), (["--fast"], "lz-1"), (["--text", "ppm"], "text-3")):
            with self.subTest(args=args):
                code, _, err = mossvik("create", *args, "--comment", script, archive, "src/", cwd=self.root)
                self.assertEqual(code, 0, err)
                self.assertEqual(self.entries(archive)["a.txt"]["method"], method)
        # A program image gets the x86 call filter, which the listing finds
        # in its stream; the same file packed without filters has none.
        program = bytearray(sfxlib.xorshift(40000, 9))
        program[0:2] = b"MZ"
        for k in range(64, len(program) - 5, 37):
            program[k] = 0xE8
        write(self.path("prog/app.exe"), bytes(program))
        for args, method in (([], "lz-3+filter"), (["--filter", "none"], "lz-3")):
            with self.subTest(args=args):
                code, _, err = mossvik("create", *args, self.path("p.ulv"), "prog/", cwd=self.root)
                self.assertEqual(code, 0, err)
                self.assertEqual(self.entries(self.path("p.ulv"))["app.exe"]["method"], method)
        code, out, _ = mossvik("list", "--comment", archive)
        self.assertEqual((code, out), (0, b";The script\r\nTitle=Listed\r\n"))
        code, out, _ = mossvik("list", archive)
        last = out.decode().splitlines()[-1].split()
        self.assertEqual(int(last[0]), sum(map(len, self.files.values())))
        self.assertEqual(last[-4:], ["4", "files,", "2", "folders"])
        self.assertRegex(out.decode(), r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  -rw")

    def test_threads_give_the_same_archive(self):
        for i in range(40):
            write(os.path.join(self.src, "many", "f%02d.txt" % i), (b"line %d of many\n" % i) * (300 * i + 1))
        write(os.path.join(self.src, "big.bin"), sfxlib.xorshift(1 << 21, 3) * 2)
        # 8 MiB or more: its LZ parse is cut into segments, on several
        # threads with -j 6.
        large = b"".join(b"%d: line %x of a large entry\n" % (i, i * i % 9973) for i in range(320000))
        self.assertGreaterEqual(len(large), 8 << 20)
        write(os.path.join(self.src, "large.txt"), large)
        for args in ([], ["--fast"], ["--text", "ppm"], ["--solid", "--solid-groups", "3"]):
            with self.subTest(args=args):
                made = []
                for jobs in ("1", "6"):
                    archive = self.path("j%s.ulv" % jobs)
                    code, _, err = mossvik("create", "-j", jobs, *args, archive, "src/", cwd=self.root)
                    self.assertEqual(code, 0, err)
                    made.append(read(archive))
                self.assertEqual(made[0], made[1])
                self.assertEqual(mossvik("test", self.path("j6.ulv"))[0], 0)
                if args in ([], ["--fast"]):
                    self.assertRegex(self.entries(self.path("j6.ulv"))["large.txt"]["method"], r"^lz-")
        # The module extracts the segmented entry as it was.
        out = self.path("setup")
        code, _, err = mossvik("sfx", "-j", "6", out, "src/", cwd=self.root)
        self.assertEqual(code, 0, err)
        code, lines = sfxlib.run(out, self.ws.dest)
        self.assertEqual(code, 0, lines)
        self.assertEqual(read(os.path.join(self.ws.dest, "large.txt")), read(os.path.join(self.src, "large.txt")))

    def test_default_module_and_choice(self):
        out = self.path("setup")
        code, _, err = mossvik("sfx", out, "src/", cwd=self.root)
        self.assertEqual(code, 0, err)
        # The default is the module to ship: the static one, where it is built.
        module = read(sfxlib.default_module())
        self.assertEqual(read(out)[:len(module)], module)
        self.assertTrue(os.access(out, os.X_OK))
        code, lines = sfxlib.run(out, self.ws.dest)
        self.assertEqual(code, 0, lines)
        got = {k: v for k, v in sfxlib.tree(self.ws.dest).items() if v is not None}
        self.assertEqual(got, self.files)
        code, _, err = mossvik("sfx", "--module", self.path("no-such-module"), out, "src/", cwd=self.root)
        self.assertEqual(code, 2)
        self.assertIn("no-such-module", err)

    def test_module_path_is_searched_in_order(self):
        # Each choice is the first folder of MOSSVIK_MODULE_PATH that holds its
        # file; empty entries and folders without it are passed over.
        for folder, data in (("a", b"module of a"), ("b", b"module of b")):
            os.makedirs(self.path(folder))
            write(self.path(f"{folder}/mossvik-sfx"), data)
        write(self.path("b/mossvik-sfx.exe"), b"windows module of b")
        search = ":".join(["", self.path("none"), self.path("a"), self.path("b")])
        for choice, first in (("linux", b"module of a"), ("windows", b"windows module of b")):
            with self.subTest(choice=choice):
                out = self.path(f"setup-{choice}")
                code, _, err = mossvik("sfx", "--module", choice, out, "src/", cwd=self.root,
                                       env={"MOSSVIK_MODULE_PATH": search})
                self.assertEqual(code, 0, err)
                self.assertEqual(read(out)[:len(first)], first)
                self.assertGreater(len(read(out)), len(first), "no archive behind the module")

    def test_extract_members_and_excludes_as_tar_does(self):
        archive = self.path("m.ulv")
        code, _, err = mossvik("create", "-q", archive, "src/", cwd=self.root)
        self.assertEqual(code, 0, err)
        cases = [  # (members and options, files extracted)
            ([], set(self.files)),
            (["a.txt"], {"a.txt"}),
            (["sub/"], {"sub/b.bin", "sub/deeper/c.txt"}),
            (["sub", "empty"], {"sub/b.bin", "sub/deeper/c.txt", "empty"}),
            (["--exclude", "*.bin"], {"a.txt", "sub/deeper/c.txt", "empty"}),
            (["sub", "--exclude", "sub/deeper"], {"sub/b.bin"}),
        ]
        for i, (extra, expected) in enumerate(cases):
            with self.subTest(extra=extra):
                out = self.path(f"x{i}")
                code, _, err = mossvik("extract", "-q", archive, *extra, "-C", out, cwd=self.root)
                self.assertEqual(code, 0, err)
                got = {k for k, v in sfxlib.tree(out).items() if v is not None}
                self.assertEqual(got, expected)

    def test_list_shows_link_targets_and_honest_ratios(self):
        os.symlink("sub/b.bin", os.path.join(self.src, "link"))
        write(os.path.join(self.src, "tiny"), b"x")
        archive = self.path("l.ulv")
        code, _, err = mossvik("create", "-q", archive, "src/", cwd=self.root)
        self.assertEqual(code, 0, err)
        e = self.entries(archive)
        self.assertEqual(e["link"]["link"], "sub/b.bin")
        self.assertNotIn("link", e["a.txt"])
        code, out, err = mossvik("list", archive)
        self.assertEqual(code, 0, err)
        lines = out.decode().splitlines()
        self.assertEqual([line for line in lines if line.endswith(" link -> sub/b.bin")], [
            next(line for line in lines if "  link" in line)])
        self.assertIn("modified (local)", lines[0])
        # A tiny input grows by its headers: the packer's summary says "stored", not a share above 100 %.
        code, out, err = mossvik("create", self.path("t.ulv"), "src/tiny", cwd=self.root)
        self.assertEqual(code, 0, err)
        self.assertIn(b"(stored)", out)

    def test_a_set_is_named_as_it_was_given(self):
        write(os.path.join(self.src, "big.bin"), sfxlib.xorshift(300000, 9))
        code, out, err = mossvik("create", "--store", "--volume-size", "100k", self.path("set.ulv"), "src/",
                                 cwd=self.root)
        self.assertEqual(code, 0, err)
        self.assertIn(b"set.part1.ulv", out)
        for command in ("list", "test"):
            with self.subTest(command=command):
                code, out, err = mossvik(command, self.path("set.ulv"))
                self.assertEqual(code, 0, err)

    def test_pack_time_warnings(self):
        windows = self.path("fake-windows-module.exe")
        write(windows, b"MZ" + b"\0" * 510)  # only what the packer looks at: the program signature
        write(os.path.join(self.src, "odd:name?.txt"), b"odd")
        script = self.path("script.txt")
        cases = [  # (script, module, warnings expected, texts never said)
            (b"Title=T\r\nLisence=Terms\r\n{\r\nNot a command\r\n}\r\nSetup=run.sh\r\n", None,
             ["script line 2: 'Lisence' is not a command"], ["Not a command", "'Title'", "'Setup'"]),
            (b";comment\r\n\r\nLicense=Terms\r\nAgree or not\r\n}\r\nTitle =T\r\nText\r\n{\r\n<b>x</b>\r\n}\r\n",
             None, ["script line 6: 'Title ' is not a command"], ["comment", "Agree", "<b>"]),
            (b"Title=T\r\n", "windows", ["odd:name?.txt: the Windows module writes this name as odd_name_.txt"],
             ["script line"]),
            (b"Title=T\r\n", None, [], ["Windows module writes"]),
            # Every command the module knows, in any letter case: no warning.
            (b"delete=x\nTITLE=T\nPath=p\nSilent=1\nOverwrite=1\nSetup=s\nTempMode\nPresetup=p\nExtSign\n"
             b"Shortcut=D, a\nSavePath\nText=t\nText\n{\nx\n}\nLicense=L\n{\ny\n}\n", None, [], ["warning"]),
        ]
        for text, module, said, unsaid in cases:
            with self.subTest(script=text, module=module):
                write(script, text)
                extra = ["--module", windows] if module else []
                code, _, err = mossvik("sfx", "--comment", script, *extra, self.path("w.run"), "src/",
                                       cwd=self.root)
                self.assertEqual(code, 0, err)  # warnings only: the installer is written
                warnings = [line for line in err.splitlines() if line.startswith("mossvik: warning: ")]
                self.assertEqual(len(warnings), len(said), err)
                for text_said in said:
                    self.assertIn(text_said, err)
                for text_unsaid in unsaid:
                    self.assertNotIn(text_unsaid, err)

    def test_create_replaces_the_archive_only_when_complete(self):
        archive = self.path("keep.ulv")
        code, _, err = mossvik("create", "-q", archive, "src/", cwd=self.root)
        self.assertEqual(code, 0, err)
        good = read(archive)
        os.chmod(archive, 0o640)
        # A failed run (an input given twice) and an interrupted one leave the good archive
        # and no temporary file.
        write(self.path("other/a.txt"), b"another a")
        code, _, err = mossvik("create", archive, "src/", "other/", cwd=self.root)
        self.assertEqual(code, 2, err)
        self.assertEqual(read(archive), good)
        write(self.path("big/big.bin"), os.urandom(64 << 20))
        p = subprocess.Popen([sfxlib.PACKER, "create", "-q", "-j", "1", "--best", archive, "big/"], cwd=self.root,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        temporary = None
        while temporary is None and p.poll() is None:
            temporary = next((n for n in os.listdir(self.root) if n.startswith(".keep.ulv.")), None)
        self.assertIsNotNone(temporary, "the packer ended before its temporary file was seen")
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=60)
        self.assertEqual(p.returncode, -signal.SIGINT)
        self.assertEqual(read(archive), good)
        self.assertEqual([n for n in os.listdir(self.root) if n.startswith(".keep.ulv.")], [])
        # A finished run replaces it, with the mode a new file gets.
        code, _, err = mossvik("create", "-q", archive, "src/sub", cwd=self.root)
        self.assertEqual(code, 0, err)
        self.assertNotEqual(read(archive), good)
        self.assertEqual(os.stat(archive).st_mode & 0o777, 0o666 & ~current_umask())
        self.assertEqual(sorted(os.listdir(self.root)), sorted(["keep.ulv", "src", "dest", "other", "big"]))

    def test_archive_to_a_terminal_is_a_usage_error(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        try:
            p = subprocess.run([sfxlib.PACKER, "create", "-", "src/"], cwd=self.root, stdout=slave,
                               stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(slave)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"refusing to write an archive to a terminal (send standard output to a file or a pipe)",
                      p.stderr)


    def test_module_as_long_as_the_archive_search(self):
        # The module padded to the last offset at which it finds its archive,
        # and one byte beyond: the packer refuses the longer one, and the
        # module does not find an archive placed there by hand.
        limit = sfxlib.ARCHIVE_SEARCH_LIMIT
        module = read(sfxlib.MODULE)
        self.assertLess(len(module), limit)
        archive = self.path("plain.ulv")
        self.assertEqual(mossvik("create", archive, "src/", cwd=self.root)[0], 0)
        for size, packed in ((limit, True), (limit + 1, False)):
            with self.subTest(size=size):
                padded = self.path(f"module-{size}")
                write(padded, module + bytes(size - len(module)), 0o755)
                out = self.path(f"setup-{size}")
                code, _, err = mossvik("sfx", "--module", padded, out, "src/", cwd=self.root)
                if packed:
                    self.assertEqual(code, 0, err)
                else:
                    self.assertEqual(code, 2, err)
                    self.assertIn(f"within its first {limit} bytes", err)
                    self.assertFalse(os.path.exists(out))
                    write(out, read(padded) + read(archive), 0o755)
                self.assertEqual(read(out).find(read(archive)[:7]), size)
                dest = self.path(f"dest-{size}")
                os.mkdir(dest)
                code, lines = sfxlib.run(out, dest)
                got = {k: v for k, v in sfxlib.tree(dest).items() if v is not None}
                if packed:
                    self.assertEqual(code, 0, lines)
                    self.assertEqual(got, self.files)
                else:
                    self.assertEqual(code, 1, lines)
                    self.assertIn("The archive is either in unknown format or damaged", lines)
                    self.assertEqual(got, {})


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()
