# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What a user installs: `cmake --install` into a prefix, the .deb, and the
Windows .zip. Each must hold the right files, the installed program must
run the typical dialogue, and the .deb must pass lintian.

    packages.py --default BUILD --package BUILD [--windows BUILD]

The packages are expected already made (the package and windows
workflows). The .deb's maintainer is read from DEBFULLNAME and DEBEMAIL,
as it was when the package was made.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

from program_texts import TYPICAL_INPUT, TYPICAL_OUTPUT

ROOT = Path(__file__).resolve().parent.parent
# lintian's informational tags that this package has, each for a reason:
# the program calls no C library function that glibc fortifies, although
# it is built with _FORTIFY_SOURCE=2.
ACCEPTED_LINTIAN_TAGS = {"I: deltatempo: hardening-no-fortify-functions [usr/bin/deltatempo]"}

builds = None


def project_version(build):
    cache = (build / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", cache, re.MULTILINE).group(1)


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=False, **options)


def licence_permission_text():
    """LICENSE's text after its title and copyright notice, as words."""
    text = (ROOT / "LICENSE").read_text()
    return text.split("\n\n", 2)[2].split()


def assert_gzip_without_name_or_time(test, data, name):
    # RFC 1952: bytes 4 to 7 hold the time, flag 0x08 a stored file name.
    test.assertEqual(data[:2], b"\x1f\x8b", name)
    test.assertEqual(data[4:8], b"\0\0\0\0", f"{name} records a time")
    test.assertFalse(data[3] & 0x08, f"{name} records a file name")


def assert_runs_typical_dialogue(test, program):
    completed = subprocess.run([program], input=TYPICAL_INPUT, capture_output=True, timeout=60,
                               check=False)
    test.assertEqual((completed.returncode, completed.stdout, completed.stderr),
                     (0, TYPICAL_OUTPUT, b""))


class PrefixInstall(unittest.TestCase):
    def test_install_into_a_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", builds.default, "--prefix", prefix],
                           check=True, stdout=subprocess.DEVNULL)
            for page, name in (("man1", b".SH NAME"), ("it/man1", b".SH NOME")):
                self.assertIn(name, Path(prefix, "share/man", page, "deltatempo.1").read_bytes())
            assert_runs_typical_dialogue(self, Path(prefix, "bin/deltatempo"))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = project_version(builds.package)
        debs = list(builds.package.glob(f"deltatempo_{cls.version}_*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"not one .deb for {cls.version} in {builds.package}: {debs}")
        cls.deb = debs[0]
        cls.root = tempfile.TemporaryDirectory()
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root.name], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.root.cleanup()

    def installed(self, path):
        return Path(self.root.name, path)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "deltatempo")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Section"), "utils")
        self.assertIn("clock times", self.field("Description"))
        self.assertEqual(self.field("Maintainer"),
                         f"{os.environ['DEBFULLNAME']} <{os.environ['DEBEMAIL']}>")
        # As dpkg-shlibdeps names them for a dynamic C++ program.
        depends = self.field("Depends")
        for library in ("libc6 (>= ", "libstdc++6 (>= "):
            self.assertIn(library, depends)

    def test_files(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout
        files = {line.split()[-1] for line in listing.splitlines()}
        self.assertLessEqual({"./usr/bin/deltatempo",
                              "./usr/share/man/man1/deltatempo.1.gz",
                              "./usr/share/man/it/man1/deltatempo.1.gz",
                              "./usr/share/doc/deltatempo/copyright",
                              "./usr/share/doc/deltatempo/changelog.gz",
                              "./usr/share/applications/deltatempo.desktop",
                              "./usr/share/icons/hicolor/scalable/apps/deltatempo.svg",
                              *(f"./usr/share/icons/hicolor/{size}x{size}/apps/deltatempo.png"
                                for size in (16, 24, 32, 48, 64, 128, 256))}, files)

    def test_packs_the_tested_program(self):
        packed = self.installed("usr/bin/deltatempo")
        self.assertEqual(packed.read_bytes(), (builds.package / "deltatempo").read_bytes())
        assert_runs_typical_dialogue(self, packed)

    def test_compressed_files(self):
        for path, opening in (("usr/share/man/man1/deltatempo.1.gz", b".SH NAME"),
                              ("usr/share/man/it/man1/deltatempo.1.gz", b".SH NOME"),
                              ("usr/share/doc/deltatempo/changelog.gz",
                               f"deltatempo ({self.version}) unstable;".encode())):
            with self.subTest(path=path):
                data = self.installed(path).read_bytes()
                assert_gzip_without_name_or_time(self, data, path)
                self.assertIn(opening, gzip.decompress(data))
        page = gzip.decompress(self.installed("usr/share/man/man1/deltatempo.1.gz").read_bytes())
        self.assertIn(f'"deltatempo {self.version}"'.encode(), page)

    def test_copyright_agrees_with_licence(self):
        copyright_file = self.installed("usr/share/doc/deltatempo/copyright").read_text()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_file, r"\nFiles: \*\nCopyright: \d{4} the deltatempo developers\n")
        licence = copyright_file.split("\nLicense: Expat\n", 1)[1]
        words = [word for word in licence.split() if word != "."]
        self.assertEqual(words, licence_permission_text())

    def test_lintian_passes(self):
        completed = run("lintian", "--pedantic", "--display-info", "--display-experimental",
                        "--fail-on", "error,warning", self.deb)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        tags = {line for line in completed.stdout.splitlines() if re.match(r"[EWIPX]: ", line)}
        self.assertEqual(tags - ACCEPTED_LINTIAN_TAGS, set(), completed.stdout)

    def test_maintainer_is_required(self):
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("DEBFULLNAME", "DEBEMAIL", "EMAIL")}
        with tempfile.TemporaryDirectory() as output:
            completed = run("cpack", "--config", builds.package / "CPackConfig.cmake",
                            "-B", output, env=environment)
            self.assertNotEqual(completed.returncode, 0)
            for name in ("DEBFULLNAME", "DEBEMAIL", "EMAIL"):
                self.assertIn(name, completed.stdout + completed.stderr)
            self.assertEqual(list(Path(output).glob("*.deb")), [])


class WindowsZip(unittest.TestCase):
    def test_windows_zip(self):
        if builds.windows is None:
            self.skipTest("no Windows build given")
        version = project_version(builds.windows)
        archive = builds.windows / f"deltatempo-{version}-win32.zip"
        with zipfile.ZipFile(archive) as zip_file:
            names = set(zip_file.namelist())
            folder = f"deltatempo-{version}-win32/"
            self.assertEqual({folder + name for name in ("deltatempo.exe", "README.txt",
                                                         "LICENSE.txt")}, names)
            readme = zip_file.read(folder + "README.txt").decode("utf-8-sig")
            self.assertIn(f"deltatempo {version}\r\n", readme)
            for heading in ("Che cosa fa", "Come si avvia", "Che cosa legge", "Stati di uscita"):
                self.assertIn(f"\r\n{heading}\r\n", readme)
            licence = zip_file.read(folder + "LICENSE.txt")
            self.assertEqual(licence, (ROOT / "LICENSE").read_bytes().replace(b"\n", b"\r\n"))
            self.assertNotIn(b"\n", readme.encode().replace(b"\r\n", b""), "a bare line feed")
            self.assertEqual(zip_file.read(folder + "deltatempo.exe")[:2], b"MZ")


def main():
    global builds
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--default", type=Path, required=True)
    parser.add_argument("--package", type=Path, required=True)
    parser.add_argument("--windows", type=Path)
    builds = parser.parse_args()
    for name in ("default", "package", "windows"):
        if getattr(builds, name) is not None:
            setattr(builds, name, getattr(builds, name).resolve())
    for name in ("DEBFULLNAME", "DEBEMAIL"):
        if not os.environ.get(name):
            sys.exit(f"packages.py: set {name} as it was when the .deb was made")
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
