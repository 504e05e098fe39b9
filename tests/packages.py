# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What a user installs: `cmake --install` into a prefix, the .deb, and the
Windows .zip. Each must hold the right files, and the installed program
must run the typical dialogue.

    packages.py LINUX_BUILD_DIR [WINDOWS_BUILD_DIR]

The packages are expected already made (`--target package` in the Linux
build, the windows workflow for the .zip).
"""

import gzip
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

from program_texts import TYPICAL_INPUT, TYPICAL_OUTPUT

linux_build = None
windows_build = None


def project_version(build):
    cache = (build / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", cache, re.MULTILINE).group(1)


def run_typical(program):
    return subprocess.run([program], input=TYPICAL_INPUT, capture_output=True, timeout=60,
                          check=False)


class Packages(unittest.TestCase):
    def assert_runs_typical_dialogue(self, program):
        completed = run_typical(program)
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr),
                         (0, TYPICAL_OUTPUT, b""))

    def test_install_into_a_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", linux_build, "--prefix", prefix],
                           check=True, stdout=subprocess.DEVNULL)
            page = Path(prefix, "share/man/man1/deltatempo.1")
            self.assertIn(b".SH NAME", page.read_bytes())
            self.assert_runs_typical_dialogue(Path(prefix, "bin/deltatempo"))

    def test_debian_package(self):
        version = project_version(linux_build)
        debs = list(linux_build.glob(f"deltatempo_{version}_*.deb"))
        self.assertEqual(len(debs), 1, f"one .deb for {version} in {linux_build}")
        deb = debs[0]

        fields = {name: subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True,
                                       text=True, check=True).stdout.strip()
                  for name in ("Package", "Version", "Section", "Maintainer", "Description")}
        self.assertEqual(fields["Package"], "deltatempo")
        self.assertEqual(fields["Version"], version)
        self.assertEqual(fields["Section"], "utils")
        self.assertRegex(fields["Maintainer"], r"^.+ <[^ ]+@[^ ]+>$")
        self.assertIn("clock times", fields["Description"])

        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                                 check=True).stdout
        files = {line.split()[-1] for line in listing.splitlines()}
        self.assertLessEqual({"./usr/bin/deltatempo", "./usr/share/man/man1/deltatempo.1.gz"},
                             files)

        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            page = gzip.decompress(Path(root, "usr/share/man/man1/deltatempo.1.gz").read_bytes())
            self.assertIn(f'"deltatempo {version}"'.encode(), page)
            self.assert_runs_typical_dialogue(Path(root, "usr/bin/deltatempo"))

    @unittest.skipIf(len(sys.argv) < 3, "no Windows build given")
    def test_windows_zip(self):
        version = project_version(windows_build)
        archive = windows_build / f"deltatempo-{version}-win32.zip"
        with zipfile.ZipFile(archive) as zip_file:
            names = set(zip_file.namelist())
            folder = f"deltatempo-{version}-win32/"
            self.assertLessEqual({folder + "deltatempo.exe", folder + "README.txt"}, names)
            readme = zip_file.read(folder + "README.txt")
            self.assertIn(f"deltatempo {version}\r\n".encode(), readme)
            self.assertEqual(zip_file.read(folder + "deltatempo.exe")[:2], b"MZ")


def main():
    global linux_build, windows_build
    linux_build = Path(sys.argv[1]).resolve()
    if len(sys.argv) > 2:
        windows_build = Path(sys.argv[2]).resolve()
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
