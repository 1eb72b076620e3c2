"""A translation table between the module and the archive replaces the
module's messages on Linux."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import sfxlib  # noqa: E402
import translation_table  # noqa: E402


class Translation(unittest.TestCase):
    def test_messages_are_translated(self):
        ws = sfxlib.Workspace()
        self.addCleanup(ws.close)
        archive = sfxlib.fixture("crc", ws.root)
        table = translation_table.table(messages=[("CRC failed in %s", "Pruefsumme falsch in %s"),
                                                  ("Extracting %s", "Entpacke %s")])
        mixed = os.path.join(ws.root, "mixed.ulv")
        with open(mixed, "wb") as out:
            out.write(table)
            out.write(open(archive, "rb").read())
        code, lines = sfxlib.run(sfxlib.make_sfx(mixed, ws.root), ws.dest)
        self.assertEqual(code, 3)
        self.assertIn("Pruefsumme falsch in bad.txt", lines)
        self.assertIn("Entpacke good2.txt", lines)


if __name__ == "__main__":
    unittest.main()
