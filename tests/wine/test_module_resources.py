"""The built Windows module's resources as Windows reads them: the version
strings a file's properties show, a well-formed manifest asking for common
controls 6, no elevation, system DPI awareness, long paths and the
supported systems, the picture at the control's size and the icon in both
sizes."""
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import winelib  # noqa: E402

WIN_MODULE = winelib.WIN_BUILD / "control" / "mossvik-sfx.exe"
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
# Vista, 7, 8, 8.1 and 10 (11 uses 10's).
SYSTEMS = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


class ModuleResources(winelib.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        code, out = cls.session.run(winelib.helper("resource_probe.exe"), [winelib.windows_path(WIN_MODULE)],
                                    timeout=60)
        if code != 0:
            raise AssertionError(f"resource_probe failed ({code}):\n{out}")
        cls.found = winelib.values(out)

    def test_version_strings(self):
        wanted = {"version.ProductName": "Mossvik SFX", "version.FileDescription": "Mossvik self-extracting archive",
                  "version.FileVersion": "1.0.0.0", "version.ProductVersion": "1.0.0.0",
                  "version.fixed": "1.0.0.0"}
        self.assertEqual({k: self.found.get(k) for k in wanted}, wanted)

    def test_manifest(self):
        root = ElementTree.fromstring(self.found["manifest"])
        controls = [a.attrib for a in root.iter(ASM_V1 + "assemblyIdentity")
                    if a.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual([(c["version"], c["processorArchitecture"]) for c in controls], [("6.0.0.0", "x86")])
        level = next(root.iter(ASM_V3 + "requestedExecutionLevel")).attrib
        self.assertEqual((level["level"], level["uiAccess"]), ("asInvoker", "false"))
        self.assertEqual({s.get("Id") for s in root.iter(COMPAT + "supportedOS")}, SYSTEMS)
        self.assertEqual(next(root.iter(SETTINGS_2005 + "dpiAware")).text, "true")
        self.assertEqual(next(root.iter(SETTINGS_2016 + "dpiAwareness")).text, "system")
        self.assertEqual(next(root.iter(SETTINGS_2016 + "longPathAware")).text, "true")

    def test_picture_and_icon(self):
        # 61 x 186 dialog units of MS Sans Serif 8 at 96 dpi.
        self.assertEqual(self.found.get("bitmap"), "92x302")
        self.assertEqual(self.found.get("icon32"), "32x32 bits=32")
        self.assertEqual(self.found.get("icon16"), "16x16 bits=32")


if __name__ == "__main__":
    unittest.main()
