# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The .msi as a Windows user meets it, under Wine: msiexec installs it
quietly, the installed program runs the typical dialogue byte for byte,
the Start-menu shortcut points at it, Programs and Features lists it, both
show the program's icon, and msiexec removes it all again. Its tables
carry the fixed UpgradeCode, a ProductCode derived from the version, a
major upgrade, and the program's file version.

    installer.py WINE PACKAGE.msi VERSION UPGRADE_CODE ICON.ico   (WINEPREFIX set)
"""

import os
import re
import struct
import subprocess
import sys
import unittest
import uuid
from pathlib import Path

# The shared texts live one folder up.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from program_texts import FIRST_PROMPT, RESULT_LABEL, SECOND_PROMPT, TYPICAL_INPUT  # noqa: E402

TIMEOUT_SECONDS = 120
START_MENU = "Microsoft/Windows/Start Menu/Programs/deltatempo.lnk"
UNINSTALL_KEYS = [r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall"]
LNK_HAS_ID_LIST, LNK_HAS_LINK_INFO, LNK_HAS_ICON_LOCATION, LNK_IS_UNICODE = 0x01, 0x02, 0x40, 0x80
# The strings that may precede the icon location in a link's StringData:
# its name, relative path, working directory and arguments.
LNK_STRINGS_BEFORE_ICON = (0x04, 0x08, 0x10, 0x20)
# Where Windows Installer keeps a product's published data, icon included.
INSTALLER_PRODUCTS = r"HKLM\Software\Classes\Installer\Products"
ITALIAN = "1040"

wine = package = version = upgrade_code = icon = None


def drive_c():
    return Path(os.environ["WINEPREFIX"], "drive_c")


def windows_to_unix(path):
    drive, rest = path.split(":\\", 1)
    if drive.upper() != "C":
        raise ValueError(f"not on drive C: {path}")
    return drive_c().joinpath(*rest.split("\\"))


def run(*arguments, data=None):
    return subprocess.run([wine, *arguments], input=data, capture_output=True,
                          timeout=TIMEOUT_SECONDS, check=False)


def shortcut_target(lnk):
    """The local path that a Shell Link (.lnk) points at, from its LinkInfo."""
    data = lnk.read_bytes()
    (header_size,) = struct.unpack_from("<I", data, 0)
    (flags,) = struct.unpack_from("<I", data, 0x14)
    at = header_size
    if flags & LNK_HAS_ID_LIST:
        (id_list_size,) = struct.unpack_from("<H", data, at)
        at += 2 + id_list_size
    if not flags & LNK_HAS_LINK_INFO:
        raise ValueError(f"{lnk} has no LinkInfo")
    local_base_path_offset = struct.unpack_from("<I", data, at + 16)[0]
    start = at + local_base_path_offset
    return data[start:data.index(b"\0", start)].decode("cp1252")


def shortcut_icon(lnk):
    """The icon location that a Shell Link (.lnk) names, from its StringData."""
    data = lnk.read_bytes()
    (header_size,) = struct.unpack_from("<I", data, 0)
    (flags,) = struct.unpack_from("<I", data, 0x14)
    if not flags & LNK_HAS_ICON_LOCATION:
        raise ValueError(f"{lnk} names no icon")
    at = header_size
    if flags & LNK_HAS_ID_LIST:
        (id_list_size,) = struct.unpack_from("<H", data, at)
        at += 2 + id_list_size
    if flags & LNK_HAS_LINK_INFO:
        (link_info_size,) = struct.unpack_from("<I", data, at)
        at += link_info_size
    width = 2 if flags & LNK_IS_UNICODE else 1
    for string_flag in LNK_STRINGS_BEFORE_ICON:
        if flags & string_flag:
            (characters,) = struct.unpack_from("<H", data, at)
            at += 2 + characters * width
    (characters,) = struct.unpack_from("<H", data, at)
    text = data[at + 2:at + 2 + characters * width]
    # Wine counts a closing NUL in the string; Windows does not.
    return text.decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")


def packed_guid(guid):
    """A GUID as Windows Installer's registry keys spell it: the first three
    groups reversed, then each byte of the rest with its digits swapped."""
    digits = guid.strip("{}").replace("-", "")
    rest = digits[16:]
    return (digits[7::-1] + digits[11:7:-1] + digits[15:11:-1]
            + "".join(rest[at + 1] + rest[at] for at in range(0, len(rest), 2)))


def installed_programs():
    return sorted(drive_c().glob("Program Files*/deltatempo/deltatempo.exe"))


def shortcuts():
    # Per machine on Windows; Wine keeps a per-machine shortcut in the
    # user's own Start menu.
    return sorted([*drive_c().glob(f"ProgramData/{START_MENU}"),
                   *drive_c().glob(f"users/*/AppData/Roaming/{START_MENU}")])


def product_code():
    return "{" + str(uuid.uuid5(uuid.UUID(upgrade_code), f"product {version}")).upper() + "}"


def table(name, msi=None):
    """The rows of a table of `msi`, by default the package under test."""
    completed = subprocess.run(["msiinfo", "export", msi or package, name], capture_output=True,
                               text=True, check=True)
    return [line.split("\t") for line in completed.stdout.splitlines()[3:]]


class Installer(unittest.TestCase):
    def tearDown(self):
        run("msiexec", "/x", package, "/qn")

    def test_tables(self):
        properties = dict(row[:2] for row in table("Property"))
        self.assertEqual(properties["UpgradeCode"], "{" + upgrade_code + "}")
        self.assertEqual(properties["ProductCode"], product_code())
        self.assertEqual(properties["ProductVersion"], version)
        self.assertEqual(properties["ALLUSERS"], "1", "not a per-machine package")
        self.assertEqual(properties["Manufacturer"], "the deltatempo developers")
        upgrades = table("Upgrade")
        self.assertIn(["{" + upgrade_code + "}", "", version, "", "1", "", "WIX_UPGRADE_DETECTED"],
                      upgrades, "no major upgrade of earlier versions")
        self.assertEqual(properties["ARPPRODUCTICON"], "deltatempo.ico")
        # The Icon table's row keeps its data in a stream of its own name.
        stored = subprocess.run(["msiinfo", "extract", package, "Icon.deltatempo.ico"],
                                capture_output=True, check=True).stdout
        self.assertEqual(stored, Path(icon).read_bytes())
        self.assertEqual([row[8] for row in table("Shortcut")], ["deltatempo.ico"])

    def test_program_is_a_versioned_file(self):
        files = {row[0]: row for row in table("File")}
        # Version and language, as the program's version resource gives them.
        self.assertEqual(files["deltatempo.exe"][4:6], [version + ".0", ITALIAN])
        unversioned = sorted(name for name in files if name != "deltatempo.exe")
        self.assertEqual(unversioned, ["LICENSE.txt", "README.txt", "THIRD_PARTY_NOTICES.txt"])
        for name in unversioned:
            self.assertEqual(files[name][4:6], ["", ""])
        self.assertEqual(sorted(row[0] for row in table("MsiFileHash")), unversioned,
                         "a hash is for unversioned files only")

    def test_install_run_uninstall(self):
        installed = run("msiexec", "/i", package, "/qn")
        self.assertEqual(installed.returncode, 0, installed)

        programs = installed_programs()
        self.assertEqual(len(programs), 1, programs)
        folder = programs[0].parent
        self.assertEqual(sorted(path.name for path in folder.iterdir()),
                         ["LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt", "deltatempo.exe"])

        links = shortcuts()
        self.assertEqual(len(links), 1, "one Start-menu shortcut")
        target = shortcut_target(links[0])
        self.assertRegex(target, r"^C:\\Program Files( \(x86\))?\\deltatempo\\deltatempo\.exe$")
        self.assertEqual(windows_to_unix(target), programs[0])
        # The shortcut and Programs and Features (through the product's
        # published ProductIcon) show the icon that the package carries.
        shortcut_icon_file = windows_to_unix(shortcut_icon(links[0]))
        self.assertEqual(shortcut_icon_file.read_bytes(), Path(icon).read_bytes())
        product = run("reg", "query", f"{INSTALLER_PRODUCTS}\\{packed_guid(product_code())}",
                      "/v", "ProductIcon")
        self.assertEqual(product.returncode, 0, product)
        product_icon = re.search(r"\bProductIcon\s+REG_SZ\s+(.+?)\r?\n",
                                 product.stdout.decode("utf-8", "replace"))
        self.assertTrue(product_icon, product.stdout)
        self.assertEqual(windows_to_unix(product_icon.group(1)), shortcut_icon_file)

        completed = run(target, data=TYPICAL_INPUT)
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        dialogue = FIRST_PROMPT + SECOND_PROMPT + RESULT_LABEL + b"6300\r\n"
        self.assertTrue(completed.stdout.startswith(dialogue), completed.stdout)
        self.assertGreater(len(completed.stdout), len(dialogue), "no pause after the result")

        # A 32-bit package's entry, seen from either registry view.
        entries = [run("reg", "query", f"{key}\\{product_code()}") for key in UNINSTALL_KEYS]
        listed = [entry.stdout.decode("utf-8", "replace") for entry in entries
                  if entry.returncode == 0]
        self.assertTrue(listed, "no entry in Programs and Features")
        for entry in listed:
            for name, value in (("DisplayName", "deltatempo"), ("DisplayVersion", version),
                                ("Publisher", "the deltatempo developers")):
                self.assertRegex(entry, rf"\b{name}\s+REG_SZ\s+{value}\r?\n")

        removed = run("msiexec", "/x", package, "/qn")
        self.assertEqual(removed.returncode, 0, removed)
        self.assertEqual(installed_programs(), [])
        self.assertFalse(folder.exists(), "the program's folder is left behind")
        self.assertEqual(shortcuts(), [])
        self.assertFalse(shortcut_icon_file.exists(), "the icon is left behind")


if __name__ == "__main__":
    wine, package, version, upgrade_code, icon = sys.argv[1:6]
    package = os.path.abspath(package)
    unittest.main(argv=[sys.argv[0], "-v"])
