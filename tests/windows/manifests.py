# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""A release's winget and Scoop manifests, as the package managers and
their repositories' checks read them: each against its published schema
(tests/windows/schemas), every hash against its file, the ProductCode,
UpgradeCode, version, publisher and name against the .msi's Property
table, every URL the release folder's plus a file name, the Scoop bot's
update from SHA256SUMS giving this very manifest, and the .zip installed
as Scoop installs it, its program run under Wine through a whole dialogue.

    manifests.py [--url URL] DIR WINE   (WINEPREFIX set)

DIR is the release folder: the manifests, the one .msi and .zip, and
SHA256SUMS. URL, the folder's address, defaults to DELTATEMPO_RELEASE_URL,
and without that to the Scoop manifest's homepage. Run it with Debian's
/usr/bin/python3, which has python3-jsonschema and python3-yaml.
"""

import argparse
import functools
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

import jsonschema
import yaml

import installer  # noqa: E402 (it puts the shared texts' folder on the path)
from installer import drive_c  # noqa: E402
from program_texts import FIRST_PROMPT, RESULT_LABEL, SECOND_PROMPT, TYPICAL_INPUT  # noqa: E402

SCHEMAS = Path(__file__).resolve().parent / "schemas"
VERSION_FILE = "deltatempo.deltatempo.yaml"
INSTALLER_FILE = "deltatempo.deltatempo.installer.yaml"
ITALIAN_FILE = "deltatempo.deltatempo.locale.it-IT.yaml"
ENGLISH_FILE = "deltatempo.deltatempo.locale.en-US.yaml"
SCOOP_FILE = "deltatempo.json"
LOCALE_FILES = (ITALIAN_FILE, ENGLISH_FILE)
WINGET_FILES = (VERSION_FILE, INSTALLER_FILE, *LOCALE_FILES)
# Each manifest with the schema that its repository checks it against.
MANIFEST_SCHEMAS = (
    (VERSION_FILE, "winget-1.12.0/manifest.version.1.12.0.json"),
    (INSTALLER_FILE, "winget-1.12.0/manifest.installer.1.12.0.json"),
    (ITALIAN_FILE, "winget-1.12.0/manifest.defaultLocale.1.12.0.json"),
    (ENGLISH_FILE, "winget-1.12.0/manifest.locale.1.12.0.json"),
    (SCOOP_FILE, "scoop/schema.json"),
)
SCHEMA_LINE = "# yaml-language-server: $schema="
SCHEMA_URL = "https://aka.ms/winget-manifest.{}.{}.schema.json"
INSTALLER = ("Installers", 0)
CHECKSUMS = "SHA256SUMS"
# How Scoop's autoupdate finds a file's hash in a list of checksums
# (lib/autoupdate.ps1, find_hash_in_textfile).
SCOOP_HASH_LINE = r"([a-fA-F0-9]{32,128})[\x20\t]+.*{basename}(?:\s|$)"
# Where `scoop install --global` puts an app's version.
SCOOP_APPS = "ProgramData/scoop/apps"
# The pause is Wine's command interpreter's, in English under LC_ALL=C,
# and waits on an input that has ended, so no line end follows it.
WINE_PAUSE = b"Press any key to continue... "
TIMEOUT_SECONDS = 120

release = wine = release_url = None


def path_text(path):
    """A field's path as a reader finds it: Installers[0].InstallerSha256."""
    text = ""
    for step in path:
        text += f"[{step}]" if isinstance(step, int) else f".{step}" if text else step
    return text or "the manifest"


def has_step(value, step):
    if isinstance(step, int):
        return isinstance(value, list) and step < len(value)
    return isinstance(value, dict) and step in value


@functools.lru_cache(maxsize=None)
def manifest(name):
    text = (release / name).read_text(encoding="utf-8")
    return json.loads(text) if name.endswith(".json") else yaml.safe_load(text)


def only_file(pattern):
    matches = sorted(release.glob(pattern))
    if len(matches) != 1:
        raise FileNotFoundError(f"{release} has not one {pattern}: {matches}")
    return matches[0]


def msi():
    return only_file("deltatempo-*-win32.msi")


def program_zip():
    return only_file("deltatempo-*-win32.zip")


@functools.lru_cache(maxsize=None)
def msi_properties():
    return dict(row[:2] for row in installer.table("Property", str(msi())))


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def subsystem_version(program):
    """The Windows version that a PE file asks for, from its optional header."""
    (pe_header,) = struct.unpack_from("<I", program, 0x3C)
    major, minor = struct.unpack_from("<HH", program, pe_header + 4 + 20 + 48)
    return f"{major}.{minor}.0.0"


def folder(url):
    return url if url.endswith("/") else url + "/"


def scoop_install(archive, extract_dir, app_folder):
    """The .zip unpacked as Scoop does it: into a folder of its own, then
    extract_dir's content moved up to be the app's folder."""
    unpacked = app_folder.parent / "_tmp"
    shutil.rmtree(unpacked, ignore_errors=True)
    with zipfile.ZipFile(archive) as zip_file:
        zip_file.extractall(unpacked)
    source = unpacked / extract_dir
    if not source.is_dir():
        raise AssertionError(f"extract_dir {extract_dir!r} is not a folder in {archive.name}")
    app_folder.mkdir(parents=True)
    for entry in source.iterdir():
        shutil.move(str(entry), str(app_folder / entry.name))
    shutil.rmtree(unpacked)


class Manifests(unittest.TestCase):
    # Each message names the field and both values; a diff would only
    # repeat them.
    longMessage = False

    def field(self, name, path):
        value = manifest(name)
        for step in path:
            if not has_step(value, step):
                self.fail(f"{name} has no {path_text(path)}")
            value = value[step]
        return value

    def assert_field(self, name, path, expected, whose):
        value = self.field(name, path)
        self.assertEqual(value, expected,
                         f"{path_text(path)} in {name} is {value!r}, {whose} is {expected!r}")

    def assert_schema_line(self, name, line, schema_file):
        # The schema's address as winget-pkgs' manifests spell it, with the
        # manifest's own type; aka.ms reads it whatever the case.
        manifest_type = self.field(name, ("ManifestType",))
        manifest_version = self.field(name, ("ManifestVersion",))
        expected = SCHEMA_LINE + SCHEMA_URL.format(manifest_type, manifest_version)
        self.assertEqual(line, expected, f"{name}'s first line")
        schema = json.loads((SCHEMAS / schema_file).read_text(encoding="utf-8"))
        self.assertEqual(line.lower(), (SCHEMA_LINE + schema["$id"]).lower(),
                         f"{name}'s first line names another schema than {schema_file}")

    def test_files_are_utf8_with_lf_and_their_schema_line(self):
        for name, schema_file in MANIFEST_SCHEMAS:
            with self.subTest(name):
                data = (release / name).read_bytes()
                text = data.decode("utf-8")
                self.assertNotIn(b"\r", data, f"{name} has a CR")
                self.assertTrue(text.endswith("\n"), f"{name} does not end with a line end")
                if name in WINGET_FILES:
                    self.assert_schema_line(name, text.splitlines()[0], schema_file)

    def test_each_manifest_meets_its_schema(self):
        for name, schema_file in MANIFEST_SCHEMAS:
            with self.subTest(name):
                schema = json.loads((SCHEMAS / schema_file).read_text(encoding="utf-8"))
                # The draft that the schema names, with its formats checked.
                validator_class = jsonschema.validators.validator_for(schema)
                validator_class.check_schema(schema)
                validator = validator_class(schema, format_checker=validator_class.FORMAT_CHECKER)
                errors = sorted(validator.iter_errors(manifest(name)),
                                key=lambda error: list(map(str, error.absolute_path)))
                self.assertEqual(errors, [], "".join(
                    [f"{name} does not meet {schema_file}:"]
                    + [f"\n  {path_text(error.absolute_path)}: {error.message}"
                       for error in errors]))

    def test_hashes_are_the_files(self):
        rows = (
            ("the .msi's", INSTALLER_FILE, (*INSTALLER, "InstallerSha256"), msi(), str.upper),
            ("the .zip's", SCOOP_FILE, ("hash",), program_zip(), str.lower),
        )
        for whose, name, path, artifact, case in rows:
            with self.subTest(path_text(path)):
                self.assert_field(name, path, case(sha256(artifact)), whose)

    def test_fields_are_the_msis_properties(self):
        rows = [(name, ("PackageVersion",), "ProductVersion") for name in WINGET_FILES]
        rows += [(name, (field,), msi_property) for name in LOCALE_FILES
                 for field, msi_property in (("Publisher", "Manufacturer"),
                                             ("PackageName", "ProductName"))]
        rows += [
            (SCOOP_FILE, ("version",), "ProductVersion"),
            (INSTALLER_FILE, (*INSTALLER, "ProductCode"), "ProductCode"),
            (INSTALLER_FILE, (*INSTALLER, "AppsAndFeaturesEntries", 0, "UpgradeCode"),
             "UpgradeCode"),
            (ITALIAN_FILE, ("ShortDescription",), "ARPCOMMENTS"),
        ]
        for name, path, msi_property in rows:
            with self.subTest(f"{path_text(path)} in {name}"):
                self.assert_field(name, path, msi_properties()[msi_property],
                                  f"the .msi's {msi_property}")

    def test_urls_are_the_release_folders(self):
        base = folder(release_url or self.field(SCOOP_FILE, ("homepage",)))
        self.assertRegex(base, r"^https?://[^/\s]+/", "the release URL")
        rows = [
            (INSTALLER_FILE, (*INSTALLER, "InstallerUrl"), msi().name),
            (SCOOP_FILE, ("url",), program_zip().name),
            (SCOOP_FILE, ("homepage",), ""),
            (SCOOP_FILE, ("checkver", "url"), CHECKSUMS),
        ]
        rows += [(name, ("PackageUrl",), "") for name in LOCALE_FILES]
        for name, path, file_name in rows:
            with self.subTest(f"{path_text(path)} in {name}"):
                self.assert_field(name, path, base + file_name,
                                  f"the release folder's {file_name or 'address'}")

    def test_fixed_fields(self):
        rows = [(name, ("PackageIdentifier",), "deltatempo.deltatempo") for name in WINGET_FILES]
        rows += [(name, ("ManifestVersion",), "1.12.0") for name in WINGET_FILES]
        rows += [(name, ("License",), "MIT") for name in LOCALE_FILES]
        rows += [(INSTALLER_FILE, (*INSTALLER, field), value) for field, value in (
            ("Architecture", "x86"), ("InstallerType", "wix"), ("Scope", "machine"),
            ("UpgradeBehavior", "install"), ("InstallerLocale", "it-IT"))]
        rows += [
            (INSTALLER_FILE, ("Installers",), [self.field(INSTALLER_FILE, INSTALLER)]),
            (VERSION_FILE, ("DefaultLocale",), "it-IT"),
            (ITALIAN_FILE, ("PackageLocale",), "it-IT"),
            (ENGLISH_FILE, ("PackageLocale",), "en-US"),
            (ITALIAN_FILE, ("Moniker",), "deltatempo"),
            (SCOOP_FILE, ("license",), "MIT"),
            (SCOOP_FILE, ("bin",), "deltatempo.exe"),
        ]
        for name, path, expected in rows:
            with self.subTest(f"{path_text(path)} in {name}"):
                self.assert_field(name, path, expected, "the package's")

    def test_minimum_windows_is_the_programs(self):
        extract_dir = self.field(SCOOP_FILE, ("extract_dir",))
        with zipfile.ZipFile(program_zip()) as zip_file:
            program = zip_file.read(f"{extract_dir}/{self.field(SCOOP_FILE, ('bin',))}")
        self.assert_field(INSTALLER_FILE, (*INSTALLER, "MinimumOSVersion"),
                          subsystem_version(program), "the program's subsystem version")

    def test_scoop_update_from_checksums_gives_this_manifest(self):
        checksums = (release / CHECKSUMS).read_text(encoding="utf-8")
        found = re.search(self.field(SCOOP_FILE, ("checkver", "regex")), checksums)
        self.assertTrue(found, f"checkver.regex in {SCOOP_FILE} finds nothing in {CHECKSUMS}")
        version = found.group(1)
        self.assert_field(SCOOP_FILE, ("version",), version, f"checkver's from {CHECKSUMS}")
        for field in ("url", "extract_dir"):
            with self.subTest(f"autoupdate.{field}"):
                template = self.field(SCOOP_FILE, ("autoupdate", field))
                self.assert_field(SCOOP_FILE, (field,), template.replace("$version", version),
                                  f"autoupdate.{field} for version {version}")
        url = self.field(SCOOP_FILE, ("url",))
        base_url = url.rsplit("/", 1)[0]
        hash_url = self.field(SCOOP_FILE, ("autoupdate", "hash", "url"))
        self.assert_field(SCOOP_FILE, ("checkver", "url"), hash_url.replace("$baseurl", base_url),
                          "autoupdate.hash.url for the .zip")
        line = SCOOP_HASH_LINE.replace("{basename}", re.escape(url.rsplit("/", 1)[1]))
        listed = re.search(line, checksums, re.MULTILINE)
        self.assertTrue(listed, f"{CHECKSUMS} lists no hash of {url}")
        self.assert_field(SCOOP_FILE, ("hash",), listed.group(1), f"{CHECKSUMS}'s")

    def test_scoop_install_runs_the_dialogue(self):
        version = self.field(SCOOP_FILE, ("version",))
        app_folder = drive_c() / SCOOP_APPS / "deltatempo" / version
        self.addCleanup(shutil.rmtree, drive_c() / SCOOP_APPS, ignore_errors=True)
        shutil.rmtree(app_folder, ignore_errors=True)
        scoop_install(program_zip(), self.field(SCOOP_FILE, ("extract_dir",)), app_folder)
        program = self.field(SCOOP_FILE, ("bin",))
        self.assertTrue((app_folder / program).is_file(), f"bin {program!r} is not in the app")

        windows_path = "C:\\" + "\\".join((app_folder / program).relative_to(drive_c()).parts)
        completed = subprocess.run([wine, windows_path], input=TYPICAL_INPUT,
                                   capture_output=True, timeout=TIMEOUT_SECONDS, check=False,
                                   env=dict(os.environ, LC_ALL="C"))
        dialogue = FIRST_PROMPT + SECOND_PROMPT + RESULT_LABEL + b"6300\r\n" + WINE_PAUSE
        self.assertEqual(
            (completed.returncode, completed.stdout, completed.stderr), (0, dialogue, b""),
            f"wine {windows_path} exited {completed.returncode} with output "
            f"{completed.stdout!r} and error output {completed.stderr!r}, not 0 and {dialogue!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", default=os.environ.get("DELTATEMPO_RELEASE_URL"))
    parser.add_argument("release", type=Path)
    parser.add_argument("wine")
    arguments = parser.parse_args()
    global release, wine, release_url
    release, wine, release_url = arguments.release.resolve(), arguments.wine, arguments.url
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
