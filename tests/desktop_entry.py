# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What a Linux desktop finds after `cmake --install` into a prefix: a
desktop entry that desktop-file-validate passes without a word, which
starts the installed program in a terminal, and whose Icon= the hicolor
theme resolves, by freedesktop's icon lookup, to the installed PNG of
each size and to the scalable drawing in between.

    desktop_entry.py CMAKE BUILD
"""

import configparser
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SIZES = [16, 24, 32, 48, 64, 128, 256]
# A size between the PNGs, far from every fixed size: the theme gives the
# scalable drawing.
SCALABLE_ONLY_SIZE = 40
# The theme's directories come with the theme, not with the icon.
HICOLOR_INDEX = Path("/usr/share/icons/hicolor/index.theme")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGBA = 6

cmake = build = None


def read_ini(path):
    parser = configparser.ConfigParser(interpolation=None, comment_prefixes=("#",))
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser


def lookup_icon(theme_index, theme_root, name, size):
    """The first file that the theme's directories give for the name at
    this size and scale 1, as freedesktop's LookupIcon does (by hand: no
    command-line tool looks an icon up in a theme)."""
    for directory in theme_index["Icon Theme"]["Directories"].split(","):
        keys = theme_index[directory]
        nominal = int(keys["Size"])
        kind = keys.get("Type", "Threshold")
        if int(keys.get("Scale", "1")) != 1:
            continue
        if kind == "Fixed":
            matches = size == nominal
        elif kind == "Scalable":
            matches = int(keys.get("MinSize", nominal)) <= size <= int(keys.get("MaxSize", nominal))
        else:
            threshold = int(keys.get("Threshold", "2"))
            matches = nominal - threshold <= size <= nominal + threshold
        if matches:
            for extension in ("png", "svg", "xpm"):
                candidate = theme_root / directory / f"{name}.{extension}"
                if candidate.is_file():
                    return candidate
    return None


class DesktopEntry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.TemporaryDirectory()
        subprocess.run([cmake, "--install", build, "--prefix", cls.prefix.name], check=True,
                       stdout=subprocess.DEVNULL)
        cls.share = Path(cls.prefix.name, "share")
        cls.entry_file = cls.share / "applications/deltatempo.desktop"

    @classmethod
    def tearDownClass(cls):
        cls.prefix.cleanup()

    def test_validates_without_a_word(self):
        validator = shutil.which("desktop-file-validate")
        self.assertIsNotNone(validator, "desktop-file-validate not found: install Debian's "
                                        "desktop-file-utils")
        completed = subprocess.run([validator, self.entry_file], capture_output=True, text=True,
                                   check=False)
        self.assertEqual((completed.returncode, completed.stdout + completed.stderr), (0, ""))

    def test_starts_the_program_in_a_terminal(self):
        entry = read_ini(self.entry_file)["Desktop Entry"]
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Exec"], "deltatempo")
        self.assertTrue(Path(self.prefix.name, "bin", entry["Exec"]).is_file())
        self.assertEqual(entry["Terminal"], "true")
        self.assertEqual(entry["Categories"], "Utility;")
        for key in ("Name", "GenericName", "Comment"):
            self.assertTrue(entry[key], key)
            self.assertTrue(entry[f"{key}[it]"], f"{key} in Italian")

    def test_icon_resolves_in_hicolor(self):
        if not HICOLOR_INDEX.is_file():
            self.fail(f"{HICOLOR_INDEX} not found: install Debian's hicolor-icon-theme")
        theme_index = read_ini(HICOLOR_INDEX)
        theme_root = self.share / "icons/hicolor"
        name = read_ini(self.entry_file)["Desktop Entry"]["Icon"]
        self.assertEqual(name, "deltatempo", "a theme name, not a path")
        for size in SIZES:
            with self.subTest(size=size):
                found = lookup_icon(theme_index, theme_root, name, size)
                self.assertEqual(found, theme_root / f"{size}x{size}/apps/deltatempo.png")
                data = found.read_bytes()
                self.assertEqual(data[:8], PNG_SIGNATURE)
                width, height, depth, colour_type = struct.unpack_from(">IIBB", data, 16)
                self.assertEqual((width, height, depth, colour_type), (size, size, 8, RGBA))
        drawing = lookup_icon(theme_index, theme_root, name, SCALABLE_ONLY_SIZE)
        self.assertEqual(drawing, theme_root / "scalable/apps/deltatempo.svg")
        root = ElementTree.parse(drawing).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        _, _, width, height = root.get("viewBox").split()
        self.assertEqual(width, height, "not square")


if __name__ == "__main__":
    cmake, build = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], "-v"])
