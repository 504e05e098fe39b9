# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What a user installs: `cmake --install` into a prefix, the .deb with its
-dbgsym, the Windows .zip and the web .zip. Each must hold the right files, the
installed program must run the typical dialogue, the .deb's program must
be hardened as readelf shows it, the .deb and .ddeb must pass lintian, and
a statically linked program's packages must carry the notices of every
library linked into it.

    packages.py --default BUILD --package BUILD [--windows BUILD] [--web BUILD]

The packages are expected already made (the package, windows and web
workflows). The .deb's maintainer is read from DEBFULLNAME and DEBEMAIL,
as it was when the package was made.
"""

import argparse
import functools
import gzip
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib
from pathlib import Path

from program_texts import TYPICAL_INPUT, TYPICAL_OUTPUT

ROOT = Path(__file__).resolve().parent.parent
# lintian's informational tags that these packages have, each for a reason:
# the program calls no C library function that glibc fortifies, although
# it is built with _FORTIFY_SOURCE; and lintian, given the two packages
# without a .changes file, cannot tell that their source is one.
ACCEPTED_LINTIAN_TAGS = {
    "I: deltatempo: hardening-no-fortify-functions [usr/bin/deltatempo]",
    "I: deltatempo-dbgsym: cannot-check-whether-usr-share-doc-symlink-points-to-foreign-package",
}
GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"
# The libraries that each statically linked program holds, with their
# licences, as its third-party notices must name them.
STATIC_LIBRARIES = [
    ("default", "GNU C Library (glibc)", "LGPL-2.1-or-later"),
    ("default", "GNU C++ Library (libstdc++)", GCC_RUNTIME),
    ("default", "GCC runtime library (libgcc)", GCC_RUNTIME),
    ("windows", "mingw-w64 runtime", "ZPL-2.1"),
    ("windows", "GNU C++ Library (libstdc++)", GCC_RUNTIME),
    ("windows", "GCC runtime library (libgcc)", GCC_RUNTIME),
    ("web", "LLVM C++ Library (libc++)", "Apache-2.0 WITH LLVM-exception"),
    ("web", "LLVM C++ ABI Library (libc++abi)", "Apache-2.0 WITH LLVM-exception"),
    ("web", "emscripten's C library (musl)", "MIT"),
    ("web", "LLVM compiler runtime (compiler-rt)", "Apache-2.0 WITH LLVM-exception"),
    ("web", "emscripten's own system libraries", "MIT OR NCSA"),
]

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


def readelf(*arguments):
    # Its headings in English, whatever the builder's language.
    return subprocess.run(["readelf", "-W", *arguments], capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C"}, check=True).stdout


def build_id(program):
    return re.search(r"Build ID: ([0-9a-f]+)", readelf("--notes", program)).group(1)


def linked_library_files(build):
    """The files outside the tree that the linker's map of the program says
    it linked: archives that gave members, and objects loaded whole; for the
    web build, the archives in wasm-ld's trace."""
    if (build / "deltatempo.trace").is_file():
        text = (build / "deltatempo.trace").read_text()
        return set(re.findall(r"^(/\S+\.a)\(", text, re.MULTILINE))
    text = (build / "deltatempo.map").read_text()
    files = re.findall(r"^(/\S+\.a)\(", text, re.MULTILINE)
    files += re.findall(r"^LOAD (/\S+\.o)$", text, re.MULTILINE)
    return {os.path.normpath(path) for path in files}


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
        cls.deb, cls.ddeb = (cls.package_file(f"{name}_{cls.version}_*.{suffix}")
                             for name, suffix in (("deltatempo", "deb"),
                                                  ("deltatempo-dbgsym", "ddeb")))
        cls.root = tempfile.TemporaryDirectory()
        for package in (cls.deb, cls.ddeb):
            subprocess.run(["dpkg-deb", "-x", package, cls.root.name], check=True)

    @classmethod
    def package_file(cls, pattern):
        found = list(builds.package.glob(pattern))
        if len(found) != 1:
            raise AssertionError(f"not one {pattern} in {builds.package}: {found}")
        return found[0]

    @classmethod
    def tearDownClass(cls):
        cls.root.cleanup()

    def installed(self, path):
        return Path(self.root.name, path)

    def packed_program(self):
        return self.installed("usr/bin/deltatempo")

    def packed_debug_file(self):
        """The -dbgsym package's file for the program, named by its build ID."""
        identity = build_id(self.packed_program())
        return self.installed(f"usr/lib/debug/.build-id/{identity[:2]}/{identity[2:]}.debug")

    def field(self, name, package=None):
        return run("dpkg-deb", "-f", package or self.deb, name).stdout.strip()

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
        self.assertEqual(self.field("Package", self.ddeb), "deltatempo-dbgsym")
        self.assertEqual(self.field("Depends", self.ddeb), f"deltatempo (= {self.version})")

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
        # The same link, its debug symbols split off.
        packed = self.packed_program()
        self.assertEqual(build_id(packed), build_id(builds.package / "deltatempo"))
        assert_runs_typical_dialogue(self, packed)

    def test_packed_program_is_hardened(self):
        packed = self.packed_program()
        self.assertRegex(readelf("--file-header", packed), r"Type:\s+DYN ")
        dynamic = readelf("--dynamic", packed)
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertRegex(readelf("--dyn-syms", packed), r" UND __stack_chk_fail@")

    def test_debug_symbols_in_dbgsym_package(self):
        packed = self.packed_program()
        debug_file = self.packed_debug_file()
        # .gnu_debuglink: the debug file's name, padded to 4 bytes, and its CRC-32.
        link = subprocess.run(["objcopy", "--dump-section", ".gnu_debuglink=/dev/stdout", packed,
                               "/dev/null"], capture_output=True, check=True).stdout
        name = link[:link.index(b"\0")].decode()
        (crc,) = struct.unpack("<I", link[-4:])
        self.assertEqual(name, debug_file.name)
        self.assertEqual(crc, zlib.crc32(debug_file.read_bytes()))
        self.assertIn(".debug_info", readelf("--section-headers", debug_file))
        self.assertNotIn(".debug_info", readelf("--section-headers", packed))

    def test_built_with_distribution_flags(self):
        # What the compiler records of its options, for each of the program's
        # own translation units: dpkg-buildflags' flags for a package with
        # every hardening feature, and the two that Debian 12's lack.
        flags = subprocess.run(["dpkg-buildflags", "--get", "CXXFLAGS"], capture_output=True,
                               text=True, check=True,
                               env={**os.environ, "DEB_BUILD_MAINT_OPTIONS": "hardening=+all"})
        recorded = [flag for flag in flags.stdout.split()
                    if re.match(r"-[Ogf]", flag) and not flag.startswith("-ffile-prefix-map=")]
        info = readelf("--debug-dump=info", self.packed_debug_file())
        producers = set(re.findall(r"DW_AT_producer\s*:.*?(GNU C\+\+.*)$", info, re.MULTILINE))
        self.assertTrue(producers, "no compile unit names its compiler")
        for producer in producers:
            options = producer.split()
            for flag in [*recorded, "-fstack-clash-protection", "-fcf-protection"]:
                self.assertTrue(any(option == flag or option.startswith(flag + "=")
                                    for option in options), f"{flag} not in {producer}")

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
                        "--fail-on", "error,warning", self.deb, self.ddeb)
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
            self.assertEqual(list(Path(output).glob("*.*deb")), [])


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
                                                         "LICENSE.txt", "THIRD-PARTY-NOTICES.txt")},
                             names)
            readme = zip_file.read(folder + "README.txt").decode("utf-8-sig")
            self.assertIn(f"deltatempo {version}\r\n", readme)
            for heading in ("Che cosa fa", "Come si avvia", "Che cosa legge", "Stati di uscita"):
                self.assertIn(f"\r\n{heading}\r\n", readme)
            licence = zip_file.read(folder + "LICENSE.txt")
            self.assertEqual(licence, (ROOT / "LICENSE").read_bytes().replace(b"\n", b"\r\n"))
            self.assertNotIn(b"\n", readme.encode().replace(b"\r\n", b""), "a bare line feed")
            self.assertEqual(zip_file.read(folder + "deltatempo.exe")[:2], b"MZ")


class WebZip(unittest.TestCase):
    def test_web_zip_holds_the_site(self):
        if builds.web is None:
            self.skipTest("no web build given")
        version = project_version(builds.web)
        site = builds.web / "site"
        folder = f"deltatempo-{version}-web/"
        with zipfile.ZipFile(builds.web / f"deltatempo-{version}-web.zip") as zip_file:
            members = {info.filename: info for info in zip_file.infolist()}
            self.assertEqual(sorted(members), sorted(folder + path.name for path in site.iterdir()))
            self.assertIn(folder + "THIRD-PARTY-NOTICES.txt", members)
            for name, info in members.items():
                with self.subTest(name):
                    self.assertEqual(zip_file.read(name), (site / Path(name).name).read_bytes())
                    self.assertEqual(info.external_attr >> 16, 0o100644)


class ThirdPartyNotices(unittest.TestCase):
    """Every library that the linker put into a static program has its
    entry, with its licence and its Debian package's copyright file."""
    @staticmethod
    @functools.cache
    def installed_notices(build):
        """The notices as the static Linux install and the .zips hold them."""
        if build == "web":
            version = project_version(builds.web)
            with zipfile.ZipFile(builds.web / f"deltatempo-{version}-web.zip") as zip_file:
                return zip_file.read(f"deltatempo-{version}-web/THIRD-PARTY-NOTICES.txt")
        if build == "default":
            with tempfile.TemporaryDirectory() as prefix:
                subprocess.run(["cmake", "--install", builds.default, "--prefix", prefix],
                               check=True, stdout=subprocess.DEVNULL)
                return Path(prefix, "share/doc/deltatempo/THIRD-PARTY-NOTICES.txt").read_bytes()
        version = project_version(builds.windows)
        with zipfile.ZipFile(builds.windows / f"deltatempo-{version}-win32.zip") as zip_file:
            return zip_file.read(f"deltatempo-{version}-win32/THIRD-PARTY-NOTICES.txt")

    def notices(self, build):
        if getattr(builds, build) is None:
            self.skipTest(f"no {build} build given")
        data = self.installed_notices(build)
        if build == "windows":
            self.assertTrue(data.startswith("\ufeff".encode()), "no byte-order mark")
            self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "a bare line feed")
            return data.decode("utf-8-sig").replace("\r\n", "\n")
        return data.decode()

    def test_every_linked_file_is_named(self):
        for build in ("default", "windows", "web"):
            with self.subTest(build=build):
                text = self.notices(build)
                named = set(re.findall(r"^  (/\S+)$", text, re.MULTILINE))
                self.assertEqual(linked_library_files(getattr(builds, build)) - named, set())

    def test_libraries(self):
        for build, library, licence in STATIC_LIBRARIES:
            with self.subTest(build=build, library=library):
                text = self.notices(build)
                entry = re.search(rf"^{re.escape(library)}\n-+\nLicence: (.+)\n"
                                  r"((?:Debian package: .*\n(?:  .*\n)*)+)", text, re.MULTILINE)
                self.assertIsNotNone(entry, f"no entry for {library}")
                self.assertEqual(entry.group(1), licence)
                for package in re.findall(r"Debian package: (\S+)", entry.group(2)):
                    if build == "web":
                        continue  # emscripten's paragraphs: test_emscripten_paragraphs
                    copyright_file = Path("/usr/share/doc", package, "copyright").read_text()
                    self.assertIn(copyright_file.rstrip("\n"), text)

    def test_emscripten_paragraphs(self):
        text = self.notices("web")
        copyright_file = Path("/usr/share/doc/emscripten/copyright").read_text()
        for files in ("system/lib/libcxx/*", "system/lib/libcxxabi/*", "system/lib/libc/musl/*",
                      "system/lib/compiler-rt/*", "*"):
            with self.subTest(files):
                paragraph = re.search(rf"^Files:\n {re.escape(files)}\n(.+\n)*", copyright_file,
                                      re.MULTILINE).group(0).rstrip("\n")
                self.assertIn(paragraph, text)

    def test_npm_packages_of_the_lockfile(self):
        text = self.notices("web")
        lock = json.loads((builds.web / "npm/package-lock.json").read_text())["packages"]
        for key, entry in lock.items():
            if not key:
                continue
            name = key.rsplit("node_modules/", 1)[1]
            with self.subTest(name):
                self.assertIn(f"{name} {entry['version']}\n", text)
                licence = (builds.web / "npm" / key / "LICENSE").read_text()
                self.assertIn(licence.rstrip("\n"), text)

    def test_glibc_source_is_named(self):
        # Section 6 of the LGPL, for a program linked statically with it.
        text = " ".join(self.notices("default").split())
        source = run("dpkg-query", "-W", "-f=${source:Package} ${source:Version}",
                     "libc6-dev").stdout.split()
        self.assertIn(f"Debian's source package {source[0]}, version {source[1]}", text)
        self.assertIn("own source, with what builds it, is in the same release", text)


def main():
    global builds
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--default", type=Path, required=True)
    parser.add_argument("--package", type=Path, required=True)
    parser.add_argument("--windows", type=Path)
    parser.add_argument("--web", type=Path)
    builds = parser.parse_args()
    for name in ("default", "package", "windows", "web"):
        if getattr(builds, name) is not None:
            setattr(builds, name, getattr(builds, name).resolve())
    for name in ("DEBFULLNAME", "DEBEMAIL"):
        if not os.environ.get(name):
            sys.exit(f"packages.py: set {name} as it was when the .deb was made")
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
