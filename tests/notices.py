# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The third-party notices of the program as linked statically: the same
bytes whatever language the builder's machine speaks, and an error that
fails the build, not notices short of libraries, when the linker's map (or
wasm-ld's trace) does not list the archive members that the program took.

    notices.py CMAKE SOURCE WORK LINKER COMPILER LOCALE[,LOCALE...]
               [CONFIGURE_OPTION...]

WORK holds a build tree of SOURCE, configured with the options as the
test's own build is; the program is linked there again in each locale,
each a language whose GNU ld translates the headings of its map.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ARCHIVE_SECTION = "Archive member included to satisfy reference by file (symbol)"
# The same headings as GNU ld writes them in French.
FRENCH_ARCHIVE_SECTION = ("Membre d'archive inclu pour satisfaire la référence par fichier "
                          "(symbole)")
FRENCH_MEMORY_MAP = "Script de l'éditeurs de liens and table de projection mémoire"

cmake = source = work = linker = compiler = None
locales = []
configure_options = []


def builder_environment(locale):
    """A builder's environment in the locale, as LANG, LC_ALL and LANGUAGE
    can each give it."""
    return {**os.environ, "LANG": locale, "LC_ALL": locale, "LANGUAGE": locale.split(".")[0]}


def run(arguments, locale="C"):
    return subprocess.run(arguments, env=builder_environment(locale), capture_output=True,
                          text=True, check=False)


def named_files(notices):
    """The library files that the notices name, one a line under Files:."""
    return [line.strip() for line in notices.decode("utf-8-sig").splitlines()
            if line.startswith("  /")]


def link_map(archive, archive_heading, memory_heading):
    """A GNU ld map of a program that took one member of the archive, with
    the headings given (no archive section for None)."""
    member = f"{archive}(globals_io.o)"
    archive_section = ""
    if archive_heading:
        archive_section = f"{archive_heading}\n\n{member}\n{' ' * 30}main.o (std::cout)\n\n"
    return (f"{archive_section}{memory_heading}\n\nLOAD main.o\nLOAD {archive}\n"
            ".text           0x00401000       0x10\n"
            f" .text          0x00401000       0x10 {member}\n")


class Notices(unittest.TestCase):
    def build_notices(self, locale):
        """The notices of the program linked again, with the objects as they
        are, by a build in the locale."""
        for name in ("deltatempo", "deltatempo.exe"):
            Path(work, name).unlink(missing_ok=True)
        build = run([cmake, "--build", work, "--target", "third_party_notices"], locale)
        self.assertEqual(build.returncode, 0, f"the build in {locale} failed:\n"
                         + build.stdout[-3000:] + build.stderr)
        return Path(work, "THIRD-PARTY-NOTICES.txt").read_bytes()

    def test_same_notices_in_every_language(self):
        configure = run([cmake, "-S", source, "-B", work, *configure_options])
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        reference = self.build_notices("C")
        self.assertIn("GNU C++ Library (libstdc++)", reference.decode("utf-8-sig"))
        english_help = run([linker, "--help"]).stdout
        for locale in locales:
            with self.subTest(locale=locale):
                self.assertNotEqual(run([linker, "--help"], locale).stdout, english_help,
                                    f"{linker} does not speak {locale} here: install locales-all")
                notices = self.build_notices(locale)
                self.assertEqual(named_files(notices), named_files(reference))
                self.assertEqual(notices, reference)

    def test_linked_record_that_lists_no_archive_member(self):
        archive = os.path.normpath(run([compiler, "-print-file-name=libstdc++.a"]).stdout.strip())
        english = "Linker script and memory map"
        unlisted = f"names members of libstdc++.a, but not under the heading \"{ARCHIVE_SECTION}\""
        # Each case: its option and text, and the start of the tool's error
        # after the file's name (None: the notices name the archive).
        rows = [
            ("English map", "--map", link_map(archive, ARCHIVE_SECTION, english), None),
            ("French map", "--map", link_map(archive, FRENCH_ARCHIVE_SECTION, FRENCH_MEMORY_MAP),
             unlisted),
            ("map without its archive section", "--map", link_map(archive, None, english),
             unlisted),
            ("trace without an archive member", "--trace",
             "web/CMakeFiles/deltatempo.dir/main.cpp.o\n", "names no archive member"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for case, option, text, error in rows:
                with self.subTest(case=case):
                    record = Path(folder, "deltatempo.record")
                    record.write_text(text, encoding="utf-8")
                    tool = run([sys.executable, Path(source, "packaging/third_party.py"),
                                option, record, "--own", folder, "--program", "deltatempo",
                                "--version", "1.0.0", "--all-notices", "--json"])
                    if error is None:
                        self.assertEqual(tool.returncode, 0, tool.stderr)
                        libraries = json.loads(tool.stdout)["libraries"]
                        self.assertEqual([(fact["library"], fact["file"]) for fact in libraries],
                                         [("GNU C++ Library (libstdc++)", archive)])
                    else:
                        self.assertEqual((tool.returncode, tool.stdout), (1, ""))
                        self.assertTrue(tool.stderr.startswith(
                            f"third_party.py: {record} {error}"), tool.stderr)

    def test_notice_not_found(self):
        """A build for oneself is told which file's notice was not found, and
        why, and gets the rest; the packed builds (--all-notices) stop."""
        archive = os.path.normpath(run([compiler, "-print-file-name=libstdc++.a"]).stdout.strip())
        unknown = "/usr/lib/x86_64-linux-gnu/libunknown.a"
        english = "Linker script and memory map"
        with tempfile.TemporaryDirectory() as folder:
            no_dpkg = {"PATH": folder}
            # Each case: the environment's changes, the archive linked, and
            # the reason given after "third_party.py: ".
            rows = [
                ("no dpkg", no_dpkg, archive, f"dpkg is not installed, so no Debian package "
                 f"names the notice of {archive}"),
                ("a library that no row names", {}, unknown, f"{unknown} is linked into the "
                 "program, but no library in third_party.py's table holds it"),
            ]
            for case, changes, linked, why in rows:
                with self.subTest(case=case):
                    record = Path(folder, "deltatempo.map")
                    record.write_text(link_map(linked, ARCHIVE_SECTION, english), encoding="utf-8")
                    notices = Path(folder, "THIRD-PARTY-NOTICES.txt")
                    arguments = [sys.executable, Path(source, "packaging/third_party.py"),
                                 "--map", record, "--own", folder, "--program", "deltatempo",
                                 "--version", "1.0.0", "--notices", notices]
                    environment = {**builder_environment("C"), **changes}
                    tool = subprocess.run(arguments, env=environment, capture_output=True,
                                          text=True, check=False)
                    self.assertEqual((tool.returncode, tool.stderr),
                                     (0, f"third_party.py: warning: {why}; the notices name "
                                         f"{linked} without its notice\n"))
                    text = notices.read_text(encoding="utf-8")
                    self.assertIn("\nFiles whose notices were not found\n", text)
                    self.assertIn(f"\n  {linked}: ", text)
                    strict = subprocess.run([*arguments, "--all-notices"], env=environment,
                                            capture_output=True, text=True, check=False)
                    self.assertEqual((strict.returncode, strict.stderr),
                                     (1, f"third_party.py: {why}\n"))


if __name__ == "__main__":
    cmake, source, work, linker, compiler, locales, *configure_options = sys.argv[1:]
    locales = locales.split(",")
    unittest.main(argv=[sys.argv[0], "-v"])
