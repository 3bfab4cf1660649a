#!/usr/bin/env python3
"""The string table generator refuses every language file that would leave a
string missing or wrong, and writes what the resource compiler needs."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "make_string_table.py")

ENGLISH = {"37000": "Zorvi Installer", "37001": "&Yes",
           "37002": "The folder $1 could not be created."}


class MakeStringTableTest(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = self.folder.name
        self.languages = os.path.join(root, "languages.txt")
        self.strings = os.path.join(root, "strings")
        self.rc = os.path.join(root, "string_table.rc")
        self.list = os.path.join(root, "available_languages.txt")
        os.mkdir(self.strings)
        with open(self.languages, "w") as f:
            f.write("en\nru\n")
        self.write("en", ENGLISH)
        self.write("ru", dict(ENGLISH, **{"37000": "Установщик Zorvi 中文"}))

    def tearDown(self):
        self.folder.cleanup()

    def write(self, tag, table):
        with open(os.path.join(self.strings, tag + ".json"), "w",
                  encoding="utf-8") as f:
            json.dump(table, f, ensure_ascii=False)

    def run_script(self):
        return subprocess.run(
            [sys.executable, SCRIPT, self.languages, self.strings, self.rc,
             self.list], capture_output=True, text=True)

    def test_writes_a_table_per_language_in_escapes(self):
        result = self.run_script()
        self.assertEqual(0, result.returncode, result.stderr)
        with open(self.rc, encoding="ascii") as f:
            rc = f.read()
        self.assertIn("LANGUAGE 0x09, 0x01\nSTRINGTABLE", rc)
        self.assertIn("LANGUAGE 0x19, 0x01\nSTRINGTABLE", rc)
        # What follows the tables in an including script is neutral.
        self.assertTrue(rc.rstrip().endswith("END\n\nLANGUAGE 0x00, 0x00"),
                        rc[-80:])
        self.assertIn('37000, L"\\x0423', rc)
        self.assertIn("\\x4e2d\\x6587", rc)
        self.assertIn('37002, L"The folder \\x00241 could', rc)
        with open(self.list, "rb") as f:
            self.assertEqual(b"en\nru", f.read())

    def test_refuses_a_language_that_misses_a_string(self):
        cases = {
            "missing file": None,
            "missing id": {"37000": "a", "37001": "&b"},
            "extra id": dict(ENGLISH, **{"37003": "c"}),
            "empty text": dict(ENGLISH, **{"37000": ""}),
            "lost placeholder": dict(ENGLISH, **{"37002": "No folder."}),
            "other placeholder": dict(ENGLISH, **{"37002": "No $2."}),
        }
        for name, table in cases.items():
            with self.subTest(name):
                path = os.path.join(self.strings, "ru.json")
                if table is None:
                    os.remove(path)
                else:
                    self.write("ru", table)
                result = self.run_script()
                self.assertEqual(1, result.returncode)
                self.assertIn("ru.json", result.stderr)
                self.assertFalse(os.path.exists(self.rc))

    def test_refuses_a_file_of_no_listed_language(self):
        self.write("xx", ENGLISH)
        result = self.run_script()
        self.assertEqual(1, result.returncode)
        self.assertIn("xx.json", result.stderr)


if __name__ == "__main__":
    unittest.main()
