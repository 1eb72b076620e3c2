"""Helpers of the end-to-end tests: build self-extracting files from the
fixtures of mv_fixture, run the Linux module in a fresh folder, and read back
what it left there."""
import os
import resource
import shutil
import subprocess
import tempfile

BUILD = os.environ.get("MV_BUILD") or os.path.join(os.path.dirname(__file__), "..", "..", "build", "native")
# MV_MODULE: run the tests with another build of the module (the static one).
MODULE = os.environ.get("MV_MODULE") or os.path.join(BUILD, "control", "mossvik-sfx")
FIXTURE = os.path.join(BUILD, "tests", "mv_fixture")
PACKER = os.path.join(BUILD, "tools", "mossvik")
SOURCE = os.environ.get("MV_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")
# The module we ship: the static musl build (MV_STATIC_MODULE: another build of it).
STATIC_MODULE = os.environ.get("MV_STATIC_MODULE") or os.path.join(SOURCE, "build", "static", "control",
                                                                   "mossvik-sfx")
# Where the packer looks for `--module linux|windows` (it finds them by the
# installed layout otherwise): ctest names the build's module folders, the
# static module's first; a test run by hand gets the same default.
os.environ.setdefault("MOSSVIK_MODULE_PATH", ":".join([os.path.dirname(STATIC_MODULE), os.path.join(BUILD, "control"),
                                                       os.path.join(SOURCE, "build", "windows", "control")]))


def default_module(file="mossvik-sfx"):
    """The module the packer takes for --module linux (or windows, file
    mossvik-sfx.exe): the first of MOSSVIK_MODULE_PATH's folders that holds it."""
    for folder in os.environ["MOSSVIK_MODULE_PATH"].split(":"):
        if folder and os.path.isfile(os.path.join(folder, file)):
            return os.path.join(folder, file)
    return None


def without_module_path():
    """The environment of a packer that must find its modules by itself."""
    return {k: v for k, v in os.environ.items() if k != "MOSSVIK_MODULE_PATH"}


# MV_SANITIZED=1: the programs come from the sanitizer build (build/asan).
SANITIZED = os.environ.get("MV_SANITIZED") == "1"
# The last file offset at which the module finds the archive's start: the
# format's, or the wider one of the sanitizer build (MV_ARCHIVE_SEARCH_LIMIT).
ARCHIVE_SEARCH_LIMIT = int(os.environ.get("MV_ARCHIVE_SEARCH_LIMIT") or 524272)


def memory_limit(limit):
    """(preexec_fn, env) under which a program the test runs cannot allocate
    more than `limit` bytes: an address-space limit, or in the sanitizer build
    (whose shadow memory takes terabytes of address space) AddressSanitizer's
    own limit on one allocation, a failed one returned as null as the
    system's would be."""
    if SANITIZED:
        options = os.environ.get("ASAN_OPTIONS", "")
        extra = f"allocator_may_return_null=1:max_allocation_size_mb={limit >> 20}"
        return None, {"ASAN_OPTIONS": options + ":" + extra if options else extra}

    def preexec():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return preexec, {}


def xorshift(n, seed):
    """The fixture writer's pseudo-random bytes (mv_fixture's pattern())."""
    x = (seed * 2654435761 + 1) & 0xFFFFFFFF
    out = bytearray(n)
    for i in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i] = x & 0xFF
    return bytes(out)


def fixture(name, out_dir):
    path = os.path.join(out_dir, name + ".ulv")
    if not os.path.exists(path):
        subprocess.run([FIXTURE, name, path], check=True)
    return path


def make_sfx(archive, out_dir, module=MODULE, name="setup"):
    path = os.path.join(out_dir, name)
    with open(path, "wb") as out, open(module, "rb") as m, open(archive, "rb") as a:
        shutil.copyfileobj(m, out)
        shutil.copyfileobj(a, out)
    os.chmod(path, 0o755)
    return path


def run(sfx, cwd, args=("-s",), stdin=b"", timeout=600, env=None, preexec_fn=None):
    """Runs the module; returns (exit code, output lines)."""
    e = dict(os.environ)
    e["NO_COLOR"] = "1"
    if env:
        e.update(env)
    p = subprocess.run([sfx, *args], cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout, env=e, preexec_fn=preexec_fn)
    return p.returncode, p.stdout.decode("utf-8", "replace").splitlines()


def tree(root):
    """{relative path: bytes or None for a folder}, '/' separated."""
    out = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(base, d), root)] = None
        for f in files:
            with open(os.path.join(base, f), "rb") as h:
                out[os.path.relpath(os.path.join(base, f), root)] = h.read()
    return out


class Workspace:
    """A temporary folder with a fresh destination folder inside."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="mv-e2e-")
        self.dest = os.path.join(self.root, "dest")
        os.mkdir(self.dest)

    def close(self):
        for base, dirs, files in os.walk(self.root):
            for n in dirs + files:
                try:
                    os.chmod(os.path.join(base, n), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.root, ignore_errors=True)
