"""scripts/check-layers.py on small trees of its own: each breach of the
layers (an arrow the block does not allow, one system's backend reaching
another's, an OS header above the seam, in the packer as in the module) is
reported with its file, and a tree that keeps the layers passes."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("MV_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(SOURCE, "scripts", "check-layers.py")

spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
sys.argv, argv = [SCRIPT, SOURCE], sys.argv
spec.loader.exec_module(check_layers)
sys.argv = argv

BLOCK = """\
control: extract ui platform common
extract: platform ui common
unpack: common
platform: common
platform/win32: platform common
platform/posix: platform common
ui: common
ui/win32: ui platform common
ui/console: ui common
common:
pack: unpack platform common
tools: pack extract platform common
"""

# A tree that keeps the layers: each backend calls its system, the portable
# folders include only what their arrows allow.
CLEAN = {
    "common/crc.h": "#pragma once\n#include <cstdint>\n",
    "platform/os.h": '#pragma once\n#include "common/crc.h"\n',
    "platform/posix/os_files.cpp": '#include <unistd.h>\n#include <sys/stat.h>\n#include "platform/os.h"\n',
    "platform/win32/os_files.cpp": '#include <windows.h>\n#include "platform/os.h"\n',
    "ui/sfx_ui.h": '#pragma once\n#include "common/crc.h"\n',
    "ui/console/console_ui.cpp": '#include <termios.h>\n#include "ui/sfx_ui.h"\n',
    "ui/win32/win32_ui.cpp": '#include <commctrl.h>\n#include "ui/sfx_ui.h"\n#include "platform/os.h"\n',
    "control/posix/run.cpp": '#include "platform/os.h"\n#include "ui/sfx_ui.h"\n',
    "unpack/lz.cpp": '#include <cstring>\n#include "common/crc.h"\n',
    "pack/input_tree.cpp": '#include <string>\n#include "platform/os.h"\n',
    "tools/mossvik/main.cpp": '#include <cstdio>\n#include "pack/input_tree.h"\n',
    "tests/unit/anything_test.cpp": '#include <unistd.h>\n#include "platform/posix/x.h"\n',
    "common/CMakeLists.txt": "mv_subsystem(mv_common)\n",
    "platform/CMakeLists.txt": "mv_subsystem(mv_platform DEPS mv_common EXTRA_DIRS posix LIBS rt)\n",
    "ui/CMakeLists.txt": "mv_subsystem(mv_ui DEPS mv_common)\n",
    "ui/console/CMakeLists.txt": "mv_subsystem(mv_ui_backend DEPS mv_ui mv_common)\n",
    "ui/win32/CMakeLists.txt": "mv_subsystem(mv_ui_backend DEPS mv_ui mv_platform mv_common LIBS user32)\n",
    "control/CMakeLists.txt": ("mv_subsystem(mv_control DEPS mv_ui_backend mv_platform mv_common)\n"
                               "set(MV_MODULE_LIBS mv_control CACHE INTERNAL \"\")\n"),
    "tools/CMakeLists.txt": "add_executable(mossvik main.cpp)\ntarget_link_libraries(mossvik PRIVATE mv_platform)\n",
}
# The files the script lists as still calling the OS, as they are today.
for listed in check_layers.STILL_CALLING_THE_OS:
    CLEAN[listed] = "#include <unistd.h>\n"

# (what breaks the layers, files added to or replacing the clean tree's (None:
#  the file left out; "@block": a line added to the layers block), the fault
#  line expected, or None for a tree that must still pass)
CASES = [
    ("an arrow the block lacks", {"unpack/lz.cpp": '#include "platform/os.h"\n'},
     "unpack/lz.cpp: includes platform/os.h (unpack -> platform is not an allowed arrow)"),
    ("the seam backend of another system", {"platform/win32/os_files.cpp": '#include "platform/posix/helpers.h"\n'},
     "platform/win32/os_files.cpp: includes platform/posix/helpers.h, a backend of another system"),
    ("the UI backend of another system", {"ui/console/console_ui.cpp": '#include "ui/win32/prompt_dialogs.h"\n'},
     "ui/console/console_ui.cpp: includes ui/win32/prompt_dialogs.h, a backend of another system"),
    ("the flow's backend reaching the other system's UI",
     {"control/posix/run.cpp": '#include "ui/win32/prompt_dialogs.h"\n'},
     "control/posix/run.cpp: includes ui/win32/prompt_dialogs.h, a backend of another system"),
    ("an OS header in the packer", {"pack/input_tree.cpp": "#include <dirent.h>\n"},
     "pack/input_tree.cpp: includes <dirent.h> above the OS seam"),
    ("an OS header in the packer's command line", {"tools/mossvik/main.cpp": "#include <sys/xattr.h>\n"},
     "tools/mossvik/main.cpp: includes <sys/xattr.h> above the OS seam"),
    ("a POSIX-only header in the module", {"unpack/lz.cpp": "#include <strings.h>\n"},
     "unpack/lz.cpp: includes <strings.h> above the OS seam"),
    ("a Windows header in the portable file layer", {"platform/os.h": "#include <winioctl.h>\n"},
     "platform/os.h: includes <winioctl.h> above the OS seam"),
    ("the block joining two systems' backends", {"@block": "platform/posix: platform/win32 platform common\n"},
     "docs/architecture.md: the arrow platform/posix -> platform/win32 joins two systems' backends"),
    ("the interface linking a layer its arrows lack",
     {"ui/CMakeLists.txt": "mv_subsystem(mv_ui DEPS mv_platform mv_common)\n"},
     "ui/CMakeLists.txt: mv_ui links mv_platform (ui -> platform is not an allowed arrow)"),
    ("the packer linking the module's flow",
     {"tools/CMakeLists.txt": "target_link_libraries(mossvik PRIVATE mv_platform ${MV_MODULE_LIBS})\n"},
     "tools/CMakeLists.txt: mossvik links mv_control (tools -> control is not an allowed arrow)"),
    ("a file in no layer", {"scratch/notes.cpp": "\n"}, "scratch/notes.cpp: in no layer of docs/architecture.md"),
    ("a header of the C++ library in the packer", {"pack/input_tree.cpp": "#include <filesystem>\n"}, None),
]
# The list of files still calling the OS may not outlive its entries.
for listed in sorted(check_layers.STILL_CALLING_THE_OS):
    CASES += [
        (f"{listed} calling the OS no longer", {listed: "\n"},
         f"{listed}: calls the OS no longer; take it out of STILL_CALLING_THE_OS"),
        (f"{listed} gone", {listed: None}, f"{listed}: is gone; take it out of STILL_CALLING_THE_OS"),
    ]


def run_on(files, block_extra=""):
    with tempfile.TemporaryDirectory(prefix="mv-layers-") as root:
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "architecture.md"), "w") as f:
            f.write(f"# Layers\n\n```layers\n{BLOCK}{block_extra}```\n")
        for rel, text in files.items():
            if text is None:
                continue
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, SCRIPT, root], stdout=subprocess.PIPE, text=True, timeout=60)
        return p.returncode, p.stdout


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run_on(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_breach_is_reported(self):
        for what, change, expected in CASES:
            with self.subTest(what):
                files = dict(CLEAN)
                extra = change.get("@block", "")
                files.update({k: v for k, v in change.items() if k != "@block"})
                code, out = run_on(files, extra)
                if expected is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(expected + "\n", out)


if __name__ == "__main__":
    unittest.main()
