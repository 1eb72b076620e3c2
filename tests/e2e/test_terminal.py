"""The Linux module as a terminal program: standard output stays free of
prompts and messages, a run that needs an answer it cannot get says so in one
line, colour only where it belongs, and a progress line that fits a narrow
terminal and ends at 100 %."""
import fcntl
import os
import re
import select
import struct
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402

ESCAPE = re.compile(rb"\x1b\[[0-9;]*m")


def reading_its_input(pid):
    """Whether the process is blocked reading its standard input (None when
    the system does not say). A line typed before that may be thrown away:
    the password prompt flushes what was typed ahead when it turns echo off."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return None
    return len(fields) > 1 and fields[0] == "0" and int(fields[1], 16) == 0


def run_on_terminal(sfx, cwd, args, typed=b"", columns=80, env=None, timeout=120):
    """Runs the module with all three standard streams on a new terminal of
    the given width; returns (exit code, every byte it wrote)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    e = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "COLUMNS")}
    e["TERM"] = "xterm"
    if env:
        e.update(env)
    p = subprocess.Popen([sfx, *args], cwd=cwd, stdin=slave, stdout=slave, stderr=slave, env=e,
                         start_new_session=True)
    # The slave side stays open here until the end: the last bytes a program
    # writes before it exits reach the master a moment later, and with no
    # slave left open the master would report the hang-up first.
    out = b""
    quiet = 0
    pending = typed
    deadline = time.time() + timeout
    # After a line is typed, the next waits for the program to answer it
    # with output: the program may still sit in the read that takes the
    # line, and a second line typed then lands in the same read.
    answered = True
    typed_at = 0.0
    while time.time() < deadline:
        r, _, _ = select.select([master], [], [], 0.2)
        if r:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
            answered = True
        # Answers are typed once the program waits for them: its output has
        # paused and it reads its input (a slow run, as under the sanitizers,
        # pauses elsewhere too).
        ready = answered or time.time() - typed_at > 10
        if pending and ready and not r and reading_its_input(p.pid) is not False:
            line, _, pending = pending.partition(b"\n")
            os.write(master, line + b"\n")
            answered = False
            typed_at = time.time()
        if p.poll() is not None and not r:
            quiet += 1
            if quiet >= 3:
                break
        else:
            quiet = 0
    code = p.wait(timeout=10)
    os.close(slave)
    os.close(master)
    return code, out


class Terminal(unittest.TestCase):
    def setUp(self):
        self.ws = sfxlib.Workspace()

    def tearDown(self):
        self.ws.close()

    def sfx(self, scenario):
        return sfxlib.make_sfx(sfxlib.fixture(scenario, self.ws.root), self.ws.root)

    def test_standard_output_gets_no_prompt_and_no_message(self):
        # ./setup > file, answers piped: the replace questions are answered,
        # and the file stays empty; messages come on standard error.
        for n in ("one.txt", "two.txt", "three.txt"):
            with open(os.path.join(self.ws.dest, n), "wb") as f:
                f.write(b"old")
        p = subprocess.run([self.sfx("existing"), "-d", "."], cwd=self.ws.dest, input=b"a\n",
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, b"")
        self.assertIn(b"Extracting one.txt", p.stderr)
        self.assertEqual(sfxlib.tree(self.ws.dest)["three.txt"], b"new three\n")

    def test_an_empty_new_name_asks_again(self):
        for n in ("one.txt", "two.txt", "three.txt"):
            with open(os.path.join(self.ws.dest, n), "wb") as f:
                f.write(b"old")
        # Rename one.txt, give an empty name first; then keep the others.
        p = subprocess.run([self.sfx("existing"), "-d", "."], cwd=self.ws.dest, input=b"r\n\nrenamed.txt\nl\n",
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        t = sfxlib.tree(self.ws.dest)
        self.assertEqual(t["renamed.txt"], b"new one\n")
        self.assertEqual(t["one.txt"], b"old")
        self.assertEqual(t["two.txt"], b"old")

    def test_missing_answer_is_said_in_one_line(self):
        cases = [
            # (arguments, fixture, the question named)
            ([], "nested", b"destination folder"),
            (["-d", "."], "existing", b"replace question"),
        ]
        for args, scenario, question in cases:
            with self.subTest(scenario=scenario):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                if scenario == "existing":
                    for n in ("one.txt", "two.txt", "three.txt"):
                        with open(os.path.join(self.ws.dest, n), "wb") as f:
                            f.write(b"old")
                p = subprocess.run([self.sfx(scenario), *args], cwd=self.ws.dest, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(p.returncode, 255, p.stderr)
                self.assertEqual(p.stdout, b"")
                said = [l for l in p.stderr.splitlines() if b"no answer" in l]
                self.assertEqual(len(said), 1, p.stderr)
                self.assertIn(question, said[0])
                self.assertIn(b"standard input has ended", said[0])

    def test_colour_only_on_a_colour_terminal(self):
        cases = [
            ({}, True),
            ({"TERM": "dumb"}, False),
            ({"NO_COLOR": "1"}, False),
            ({"NO_COLOR": ""}, True),
        ]
        for env, coloured in cases:
            with self.subTest(env=env):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                code, out = run_on_terminal(self.sfx("crc"), self.ws.dest, ["-s"], typed=b"\n", env=env)
                self.assertEqual(code, 3, out)
                self.assertIn(b"CRC failed in bad.txt", out)
                self.assertEqual(bool(ESCAPE.search(out)), coloured, out)

    def test_progress_fits_forty_columns_and_ends_at_100(self):
        code, out = run_on_terminal(self.sfx("nested"), self.ws.dest, ["-s"], columns=40)
        self.assertEqual(code, 0, out)
        text = ESCAPE.sub(b"", out).decode("utf-8", "replace")
        pieces = [p for p in re.split(r"[\r\n]", text) if p.strip()]
        bars = [p for p in pieces if p.startswith("[")]
        self.assertTrue(bars, text)
        for piece in bars:
            self.assertLessEqual(len(piece), 39, repr(piece))
        # The closing line follows the finished bar.
        self.assertTrue(any(p.startswith("204 files, ") for p in pieces), pieces)
        self.assertIn("100%", bars[-1])
        # The bar counts the archive, not the module in front of it (counted
        # from the file's start it would begin beyond the module's share of
        # the file, over half of it here).
        shown = [int(re.search(r"(\d+)%", b).group(1)) for b in bars]
        self.assertLess(next(p for p in shown if p > 0), 50, shown)
        self.assertTrue(all(0 <= int(re.search(r"(\d+)%", b).group(1)) <= 100 for b in bars))
        # The files were extracted all the same.
        self.assertEqual(sfxlib.tree(self.ws.dest)["top/sub/deep.txt"], b"deep file\n")

    def test_verbose_and_quiet_on_a_terminal(self):
        # (option, every file on its own line?, a bar?)
        for option, lines_per_file, bar in (("-v", True, True), ("-q", False, False), (None, False, True)):
            with self.subTest(option=option):
                self.ws.close()
                self.ws = sfxlib.Workspace()
                args = ["-s"] + ([option] if option else [])
                code, out = run_on_terminal(self.sfx("nested"), self.ws.dest, args)
                self.assertEqual(code, 0, out)
                text = ESCAPE.sub(b"", out).decode("utf-8", "replace")
                self.assertEqual("Extracting many/file013.txt\r\n" in text, lines_per_file, text[-300:])
                self.assertEqual("%" in text, bar, text[-300:])
                self.assertEqual(" files, " in text, option != "-q", text[-300:])

    def test_title_heading_and_numbered_destinations(self):
        stage = os.path.join(self.ws.root, "stage")
        os.makedirs(stage)
        with open(os.path.join(stage, "data.txt"), "wb") as f:
            f.write(b"data\n")
        scripted = os.path.join(self.ws.root, "scripted")
        comment = os.path.join(self.ws.root, "script.txt")
        with open(comment, "w") as f:
            f.write(f"Title=Example Tool\nPath={scripted}\n")
        sfx = os.path.join(self.ws.root, "setup")
        subprocess.run([sfxlib.PACKER, "sfx", "--module", sfxlib.MODULE, "--comment", comment, sfx, stage + "/"],
                       check=True, stdout=subprocess.DEVNULL)
        # A number that names no choice asks again; "1" picks the script's folder.
        code, out = run_on_terminal(sfx, self.ws.dest, [], typed=b"5\n1\n", columns=80)
        text = ESCAPE.sub(b"", out).decode("utf-8", "replace").replace("\r", "")
        self.assertEqual(code, 0, text)
        self.assertIn("Example Tool\n" + "=" * len("Example Tool") + "\n", text)
        self.assertIn(f"  1) {scripted}\n", text)
        self.assertEqual(text.count(f"Destination folder [{scripted}]: "), 2, text)
        self.assertTrue(os.path.exists(os.path.join(scripted, "data.txt")), text)
        self.assertIn(f"1 file, 5 bytes into {scripted} in ", text)

    def test_start_text_speaks_of_the_terminal(self):
        code, out = run_on_terminal(self.sfx("nested"), self.ws.dest, [], typed=b"\n", columns=60)
        self.assertEqual(code, 0, out)
        text = out.decode("utf-8", "replace")
        self.assertIn("Press Enter", text)
        self.assertNotIn("button", text)
        self.assertIn("Destination folder [", text)


if __name__ == "__main__":
    unittest.main()
