# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The .msi upgrading the release before it, under Wine, as a Windows user
meets it: the previous .msi installs; the new one, installed over it,
replaces it in place (one product in Programs and Features, the new
version, the new files and nothing of the old ones, a shortcut that still
starts the program); the previous one, installed over the new one, shows
the package's own message in a box on a virtual screen and changes
nothing; and the new one uninstalls without a trace.

    msi_upgrade.py WINE PREVIOUS.msi NEW.msi

WINEPREFIX names a fresh prefix whose Wine server the caller has started
(tests/windows/wine_server.sh start) and stops afterwards. The refused
downgrade needs Xvfb (Debian's xvfb), which the test starts and stops on a
free display of its own; msitools' msiinfo and msiextract read the packages.
"""

import contextlib
import hashlib
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

import installer
from program_texts import FIRST_PROMPT, RESULT_LABEL, SECOND_PROMPT, TYPICAL_INPUT

DIALOGUE = FIRST_PROMPT + SECOND_PROMPT + RESULT_LABEL + b"6300\r\n"
# Under Wine the program's pause is Wine's command interpreter's, in the
# English of the C locale; it reads no key from the closed input.
WINE_PAUSE = b"Press any key to continue... "
DOWNGRADE_CONDITION = "NOT WIX_DOWNGRADE_DETECTED"
MESSAGE_BOX_SECONDS = 120
SCREEN_SIZE = "800x600"
# msiexec waits for the box's button; once ended, its Wine processes go.
ENDING_SECONDS = 30
MESSAGE_BOX_TRACE = re.compile(rb'trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"')

wine = previous = new = None


@dataclass
class Package:
    path: str
    product_code: str
    version: str
    files: dict  # its installed folder's files: relative path -> SHA-256


def file_hashes(folder):
    return {path.relative_to(folder).as_posix(): hashlib.sha256(path.read_bytes()).hexdigest()
            for path in sorted(folder.rglob("*")) if path.is_file()}


def read_package(path, scratch):
    properties = dict(row[:2] for row in installer.table("Property", path))
    extracted = Path(scratch, Path(path).name)
    subprocess.run(["msiextract", "-C", str(extracted), path], check=True,
                   stdout=subprocess.DEVNULL)
    return Package(path, properties["ProductCode"], properties["ProductVersion"],
                   file_hashes(extracted / "Program Files" / "deltatempo"))


def uninstall_entries():
    """Programs and Features' deltatempo entries, as (ProductCode,
    DisplayVersion), from both registry views of the Uninstall key."""
    entries = set()
    for key in installer.UNINSTALL_KEYS:
        completed = installer.run("reg", "query", key, "/s")
        entry = {}
        for line in completed.stdout.decode("utf-8", "replace").splitlines() + [""]:
            if not line.startswith(" "):
                if entry.get("DisplayName") == "deltatempo":
                    entries.add((entry["code"], entry.get("DisplayVersion")))
                entry = {"code": line.rsplit("\\", 1)[-1]}
            elif value := re.match(r" {4}(.+?) {4}REG_\w+ {4}(.*)$", line):
                entry[value.group(1)] = value.group(2)
    return sorted(entries)


def uninstaller_products():
    """The product codes that Wine's own uninstaller lists for deltatempo."""
    completed = installer.run("uninstaller", "--list")
    lines = completed.stdout.decode("utf-8", "replace").splitlines()
    return sorted(line.split("|||")[0] for line in lines if line.endswith("|||deltatempo"))


def installer_cache_products():
    # Windows Installer keeps each installed product's icon under its code.
    return sorted(path.name for path in (installer.drive_c() / "windows" / "Installer").glob("{*}"))


def wine_string(escaped):
    """A string as Wine's traces spell it: \\XXXX for a character outside
    printable ASCII, a backslash before a quote or backslash."""
    controls = {"n": "\n", "r": "\r", "t": "\t"}
    return re.sub(r"\\(?:([0-9a-fA-F]{4})|(.))",
                  lambda m: chr(int(m[1], 16)) if m[1] else controls.get(m[2], m[2]),
                  escaped.decode("ascii"))


@contextlib.contextmanager
def virtual_screen():
    """Xvfb on a display it picks itself: the value for DISPLAY."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", f"{SCREEN_SIZE}x24"], pass_fds=(write_end,),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        ready, _, _ = select.select([read_end], [], [], 30)
        number = os.read(read_end, 64).decode("ascii").strip() if ready else ""
        if not number.isdigit():
            raise RuntimeError("Xvfb named no display")
        yield ":" + number
    finally:
        os.close(read_end)
        server.terminate()
        server.wait(timeout=30)


def process_group_members(group):
    members = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        with contextlib.suppress(OSError):
            # The fields after the command's closing parenthesis: state, parent, group.
            fields = stat.read_text().rsplit(")", 1)[1].split()
            if int(fields[2]) == group and fields[0] != "Z":
                members.append(int(stat.parent.name))
    return members


def end_process_group(process):
    """Ends msiexec and the Wine processes it started (its desktop's among
    them): the Wine server and the prefix's services are not in its group.
    Returns the processes still there after a SIGTERM."""
    group = process.pid
    with contextlib.suppress(ProcessLookupError):
        os.killpg(group, signal.SIGTERM)
    deadline = time.monotonic() + ENDING_SECONDS
    while (left := process_group_members(group)) and time.monotonic() < deadline:
        time.sleep(0.2)
    if left:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(group, signal.SIGKILL)
    process.wait(timeout=ENDING_SECONDS)
    return left


def attempt_on_screen(package):
    """Installs `package` with msiexec's basic interface on a virtual
    screen, until a message box shows: its text (None if none showed), the
    exit status if msiexec had ended before, and the Wine processes left
    once it is ended."""
    with virtual_screen() as display, tempfile.TemporaryFile() as errors:
        environment = dict(os.environ, DISPLAY=display, WINEDEBUG="+msgbox")
        # The prefix's default desktop may still be up from the quiet
        # installs, with no screen; a desktop of its own shows on this one.
        command = [wine, "explorer", f"/desktop=deltatempo,{SCREEN_SIZE}",
                   "msiexec", "/i", package, "/qb"]
        process = subprocess.Popen(command, env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=errors, start_new_session=True)
        deadline = time.monotonic() + MESSAGE_BOX_SECONDS
        box = None
        try:
            while box is None and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.2)
                errors.seek(0)
                box = MESSAGE_BOX_TRACE.search(errors.read())
        finally:
            status = process.poll()
            left = end_process_group(process)
        text = wine_string(box.group(1)) if box else None
        return text, status, left


class Upgrade(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.previous = read_package(previous, cls.scratch.name)
        cls.new = read_package(new, cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def tearDown(self):
        # What a failed step leaves installed goes, so that a rerun starts clean.
        for package in (self.new, self.previous):
            installer.run("msiexec", "/x", package.path, "/qn")

    def install(self, package):
        completed = installer.run("msiexec", "/i", package.path, "/qn")
        self.assertEqual(completed.returncode, 0,
                         f"msiexec /i {package.path} /qn: exit status {completed.returncode}")

    def assert_installed(self, package, step):
        """`package` alone is installed, with its files, and runs from the
        Start menu."""
        self.assertEqual(uninstall_entries(), [(package.product_code, package.version)],
                         f"{step}: Programs and Features' entries (ProductCode, DisplayVersion)")
        self.assertEqual(uninstaller_products(), [package.product_code],
                         f"{step}: the products that `wine uninstaller --list` names")
        self.assertEqual(installer_cache_products(), [package.product_code],
                         f"{step}: the products in C:\\windows\\Installer")
        programs = installer.installed_programs()
        self.assertEqual(len(programs), 1, f"{step}: the installed programs {programs}")
        installed = file_hashes(programs[0].parent)
        superseded = set(self.previous.files.values()) - set(package.files.values())
        stale = sorted(name for name, digest in installed.items() if digest in superseded)
        self.assertEqual(stale, [], f"{step}: files of the other version left installed")
        self.assertEqual(installed, package.files,
                         f"{step}: the installed folder against {Path(package.path).name}'s files")

        links = installer.shortcuts()
        self.assertEqual(len(links), 1, f"{step}: the Start-menu shortcuts {links}")
        target = installer.shortcut_target(links[0])
        self.assertEqual(installer.windows_to_unix(target), programs[0],
                         f"{step}: the shortcut's target {target}")
        completed = installer.run(target, data=TYPICAL_INPUT)
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr),
                         (0, DIALOGUE + WINE_PAUSE, b""),
                         f"{step}: the program that the shortcut starts (status, output, errors)")

    def test_packages_are_two_versions(self):
        # Otherwise the upgrade could not be told from a reinstall.
        versions = [tuple(map(int, package.version.split(".")))
                    for package in (self.previous, self.new)]
        self.assertLess(versions[0], versions[1], "the previous version is not the lower")
        self.assertNotEqual(self.previous.product_code, self.new.product_code,
                            "both packages have one ProductCode")
        self.assertNotEqual(self.previous.files["deltatempo.exe"], self.new.files["deltatempo.exe"],
                            "both packages carry the same deltatempo.exe")

    def test_upgrade_refused_downgrade_and_removal(self):
        self.install(self.previous)
        self.assert_installed(self.previous, "the previous version installed")

        self.install(self.new)
        self.assert_installed(self.new, "the new version over the previous one")

        conditions = dict(row[:2] for row in installer.table("LaunchCondition", self.new.path))
        self.assertIn(DOWNGRADE_CONDITION, conditions, "the new package refuses no downgrade")
        text, status, left = attempt_on_screen(self.previous.path)
        self.assertIsNotNone(text, f"the previous version over the new one showed no message box"
                             f" within {MESSAGE_BOX_SECONDS} s; it had ended with status {status}")
        self.assertEqual(text, conditions[DOWNGRADE_CONDITION],
                         "the message box of the previous version over the new one")
        self.assertIsNone(status, f"msiexec ended (status {status}) with its message box on screen")
        self.assertEqual(left, [], "Wine processes of the refused msiexec that outlived a SIGTERM")
        self.assert_installed(self.new, "the new version after the refused downgrade")

        removed = installer.run("msiexec", "/x", self.new.path, "/qn")
        self.assertEqual(removed.returncode, 0, f"msiexec /x: exit status {removed.returncode}")
        self.assertEqual((uninstaller_products(), uninstall_entries()), ([], []),
                         "products listed after the removal")
        self.assertEqual(installer_cache_products(), [], "C:\\windows\\Installer after the removal")
        self.assertEqual(sorted(installer.drive_c().glob("Program Files*/deltatempo")), [],
                         "the program's folder after the removal")
        self.assertEqual(installer.shortcuts(), [], "Start-menu shortcuts after the removal")


if __name__ == "__main__":
    wine, previous, new = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    installer.wine = wine
    # Wine's command interpreter speaks the locale's language; the pause
    # is checked in its English.
    os.environ["LC_ALL"] = "C"
    unittest.main(argv=[sys.argv[0], "-v"])
