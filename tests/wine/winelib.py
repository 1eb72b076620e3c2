"""Helpers for the tests that run Windows programs under Wine (standard library
only). Each test class gets its own throw-away Wine prefix and its own Xvfb
display, so classes neither share state nor need a desktop. Windows are driven
with win_driver.exe, which waits for windows instead of sleeping; screenshots
of the display go to build/artifacts/.

Environment: MV_SOURCE (source tree), MV_WIN_BUILD (the cross build with the
win_helpers target built). Without wine or Xvfb the tests are skipped; without
the built helpers they fail, since that is a build fault.
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("MV_SOURCE") or Path(__file__).resolve().parents[2])
WIN_BUILD = Path(os.environ.get("MV_WIN_BUILD") or SOURCE / "build" / "windows")
HELPERS = WIN_BUILD / "tests" / "win32"
ARTIFACTS = SOURCE / "build" / "artifacts"
FIXTURES = Path(__file__).resolve().parent / "fixtures"
CROSS_CC = "i686-w64-mingw32-gcc-win32"

# Titles and control ids of the module's dialogs (resources/dialogs.rc).
# Wine has no HTML engine here and nothing may be downloaded: mshtml and the
# .NET runtime stay off (so Wine never offers to install an engine), and
# programs run with the browser control (ieframe) off too, so the HTML viewer
# falls back at once instead of waiting 10 s for a document that never comes.
# The prefix is booted with the control registered, so a test can run with
# it (WITH_BROWSER_CONTROL) to see that wait.
WITH_BROWSER_CONTROL = "mscoree,mshtml="
WITHOUT_BROWSER_CONTROL = "mscoree,mshtml,ieframe="

START_TITLE = "Mossvik self-extracting archive"
LICENSE_TITLE = "License"
PASSWORD_TITLE = "Enter password"
NEXT_VOLUME_TITLE = "Next volume is required"
REPLACE_TITLE = "Confirm file replace"
RENAME_TITLE = "Rename"


def find_wine():
    """Path of the wine launcher, or None."""
    return shutil.which("wine")


def missing_tools():
    """Names of the host tools the Wine tests need but cannot find."""
    needed = ["wine", "wineboot", "wineserver", "Xvfb", "import", "convert", CROSS_CC]
    return [tool for tool in needed if not shutil.which(tool)]


def helper(name):
    """A built Windows helper program (win_driver.exe, ui_demo.exe)."""
    path = HELPERS / name
    if not path.is_file():
        raise AssertionError(f"{path} is missing: build it with scripts/build.sh windows")
    return path


def cross_compile(source, output, shared=False, defines=()):
    """Builds a small Windows program or DLL from a C fixture."""
    command = [CROSS_CC, "-O2", "-Wall", "-Werror", "-static-libgcc", "-o", str(output), str(source)]
    if shared:
        command.insert(1, "-shared")
    command += [f"-D{d}" for d in defines]
    subprocess.run(command, check=True)
    return Path(output)


def log_lines(path, encoding, separator):
    """The lines of a log, names written with '/' whatever the module's own
    separator (Windows shows '\\', Linux '/')."""
    if not os.path.exists(path):
        return []
    lines = Path(path).read_bytes().decode(encoding, "replace").splitlines()
    return [line.replace(separator, "/") for line in lines]


def windows_path(path):
    """The path of a Linux file as a program under Wine sees it (drive Z:)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class XDisplay:
    """A private Xvfb server on a display number it picks itself."""

    def __init__(self, width=1024, height=768):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        # Xvfb writes the display number once it accepts clients.
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class WineSession:
    """A Wine prefix of its own (32-bit) with a display; start() boots it."""

    def __init__(self, name, window_manager=False):
        self.name = name
        self.window_manager = window_manager and shutil.which("openbox") is not None
        self.manager = None
        self.root = Path(tempfile.mkdtemp(prefix=f"mv-wine-{name}-"))
        self.prefix = self.root / "prefix"
        self.display = None
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            # No prompts to install the .NET and HTML engines in a new prefix.
            "WINEDLLOVERRIDES": WITH_BROWSER_CONTROL,
            "LC_ALL": "C.UTF-8",
        })

    def start(self):
        self.display = XDisplay()
        self.env["DISPLAY"] = self.display.name
        subprocess.run(["wineboot", "-i"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        if self.window_manager:
            # A window manager draws the frames and captions, as on a desktop.
            self.manager = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
        else:
            # Wine draws its own captions and frames (no window manager on
            # Xvfb), so screenshots show the titles.
            for value in ("Decorated", "Managed"):
                self.wine(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", value, "/d", "N", "/f"])
        self.wait_idle()
        # The prefix was made with the browser control registered; programs
        # run without it (see WITHOUT_BROWSER_CONTROL).
        self.env["WINEDLLOVERRIDES"] = WITHOUT_BROWSER_CONTROL
        return self

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.manager:
            self.manager.terminate()
            self.manager.wait(10)
        if self.display:
            self.display.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def wait_idle(self):
        """Waits until every process of this prefix has ended."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def wine(self, args, cwd=None, timeout=120, env=None):
        """Runs `wine args...`; returns (exit code, stdout)."""
        result = subprocess.run(["wine", *map(str, args)], cwd=cwd, env=env or self.env, timeout=timeout,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return result.returncode, result.stdout.decode("latin-1").replace("\r\n", "\n")

    def run(self, exe, args=(), cwd=None, timeout=120, env=None):
        """Runs a Windows program to its end: (exit code, stdout)."""
        return self.wine([exe, *args], cwd=cwd or Path(exe).parent, timeout=timeout, env=env)

    def spawn(self, exe, args=(), cwd=None, env=None):
        """Starts a Windows program in the background; finish() collects it."""
        return subprocess.Popen(["wine", str(exe), *map(str, args)], cwd=cwd or Path(exe).parent,
                                env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    @staticmethod
    def finish(process, timeout=60):
        """Waits for a spawned program: (exit code, stdout)."""
        try:
            out, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out, _ = process.communicate()
            raise
        return process.returncode, out.decode("latin-1").replace("\r\n", "\n")

    def drive(self, *commands, timeout=60):
        """Runs win_driver.exe with a command sequence: (exit code, stdout)."""
        return self.run(helper("win_driver.exe"), commands, timeout=timeout)

    def press_install(self, title=None, timeout=60000):
        """Clicks Install in the shown start window (title: the window's, or
        the module's own). A silent run (-s) never waits for a person, so a
        test that answers the module's prompts runs it shown and starts the
        install itself."""
        code, out = self.drive("wait", f"title={title or START_TITLE}", f"timeout={timeout}", "click", "id=1",
                               timeout=timeout // 1000 + 60)
        if code != 0:
            raise AssertionError(f"no start window to install from\n{out}")

    def screenshot(self, name):
        """Saves the whole display as build/artifacts/<name>.png."""
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        subprocess.run(["import", "-display", self.display.name, "-window", "root", str(path)], check=True,
                       timeout=60)
        return path

    def screenshot_showing(self, name, rgb, minimum=1, timeout=15):
        """Screenshots until at least `minimum` pixels have colour rgb (the
        window repaints when its message loop is idle) or the time is up;
        returns (path, pixel count) of the last one."""
        deadline = time.monotonic() + timeout
        while True:
            path = self.screenshot(name)
            count = colour_count(path, rgb)
            if count >= minimum or time.monotonic() >= deadline:
                return path, count
            time.sleep(0.2)

    def reg_query(self, key, value):
        """The data of a registry value as text, or None when it is absent."""
        code, out = self.wine(["reg", "query", key, "/v", value])
        if code != 0:
            return None
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) >= 2 and parts[0].lower() == value.lower() and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None


def reap(process):
    """Ends a spawned program that a failed test left running."""
    if process.poll() is None:
        process.kill()
    process.communicate()


def colour_count(png, rgb):
    """How many pixels of exactly this colour a PNG holds (ImageMagick)."""
    result = subprocess.run(["convert", str(png), "-format", "%c", "histogram:info:-"], check=True,
                            stdout=subprocess.PIPE, timeout=60)
    wanted = "#%02X%02X%02X" % rgb
    total = 0
    for line in result.stdout.decode("latin-1").splitlines():
        if wanted in line.upper():
            total += int(line.split(":")[0].strip())
    return total


class WineTestCase(unittest.TestCase):
    """Base class: one Wine session per test class. A class that sets
    window_manager = True gets frames and captions drawn by a window manager
    (when one is installed) for its screenshots."""

    session = None
    window_manager = False

    @classmethod
    def setUpClass(cls):
        missing = missing_tools()
        if missing:
            raise unittest.SkipTest("not installed: " + ", ".join(missing))
        cls.session = WineSession(cls.__name__, window_manager=cls.window_manager).start()

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.stop()
            cls.session = None

    def make_folder(self, name):
        """A fresh folder inside the session's root."""
        path = Path(tempfile.mkdtemp(prefix=name + "-", dir=self.session.root))
        return path


def values(output):
    """key=value lines of a program's output as a dict (last one wins)."""
    result = {}
    for line in output.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            result[key.strip()] = value
    return result


# ---- Layout of a dialog (win_driver layout) ----------------------------------

WS_VISIBLE = 0x10000000
BS_TYPEMASK, BS_GROUPBOX = 0x0F, 0x07
SS_TYPEMASK, SS_ICON, SS_BITMAP, SS_ETCHEDHORZ = 0x1F, 0x03, 0x0E, 0x10
SS_ELLIPSISMASK = 0xC000
# Room a push button needs around its text (its frame and focus rectangle).
BUTTON_TEXT_MARGIN = 6
# Controls placed edge to edge in dialog units may share a pixel.
ROUNDING_SLACK = 1


class Control:
    """One row of `win_driver layout`."""

    def __init__(self, row):
        fields = row.split("\t")
        self.id = int(fields[0])
        self.cls = fields[1]
        self.style = int(fields[2], 16)
        self.visible = fields[3] == "1"
        self.left, self.top, self.right, self.bottom = map(int, fields[4].split(","))
        self.need_width, self.need_height = map(int, fields[5].split(","))
        # On the screen (a right-to-left window mirrors its client area).
        self.screen = tuple(map(int, fields[6].split(",")))
        self.text = fields[7] if len(fields) > 7 else ""

    @property
    def kind(self):
        if self.cls == "Button":
            return "group" if self.style & BS_TYPEMASK == BS_GROUPBOX else "button"
        if self.cls == "Static":
            shape = self.style & SS_TYPEMASK
            if shape in (SS_ICON, SS_BITMAP):
                return "picture"
            if shape == SS_ETCHEDHORZ:
                return "line"
            return "label"
        return self.cls.lower()

    def overlaps(self, other):
        """More than the one pixel that rounding dialog units can give two
        controls that touch."""
        slack = ROUNDING_SLACK
        return (self.left + slack < other.right and other.left + slack < self.right and
                self.top + slack < other.bottom and other.top + slack < self.bottom)

    def __repr__(self):
        return f"{self.id}:{self.cls}:{self.text!r}@{self.left},{self.top},{self.right},{self.bottom}"


def parse_layout(output):
    """The controls of a `wait ... layout` output."""
    return [Control(row) for row in output.splitlines() if row.count("\t") >= 7]


def layout_faults(controls):
    """What a user would see as broken: visible controls that overlap (group
    boxes and separator lines frame others and do not count) and texts that
    do not fit their label or button (labels that shorten paths with an
    ellipsis do so on purpose)."""
    faults = []
    shown = [c for c in controls if c.visible and c.kind not in ("group", "line")]
    for i, a in enumerate(shown):
        for b in shown[i + 1:]:
            if a.overlaps(b):
                faults.append(f"overlap: {a} and {b}")
    for c in shown:
        if not c.text or c.style & SS_ELLIPSISMASK and c.kind == "label":
            continue
        width, height = c.right - c.left, c.bottom - c.top
        margin = BUTTON_TEXT_MARGIN if c.kind == "button" else 0
        if c.kind in ("label", "button") and (c.need_width + margin > width or c.need_height > height):
            faults.append(f"clipped: {c} needs {c.need_width}x{c.need_height}")
    return faults
