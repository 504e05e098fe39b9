# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""A release folder as its users meet it: exactly the files that a release
makes, SHA256SUMS that `sha256sum -c` accepts and that names every other
file, and a bill of materials whose packages carry the files' SHA-256 and
whose programs name the libraries linked into them; and, when the release
is signed and has a URL, the APT repository that the folder is: its
Release dated at the commit (SOURCE_DATE_EPOCH), signed by the keyring
beside it, and a .sources file for that URL and keyring.

    release_files.py VERSION DIR [--signed] [--url URL]
"""

import argparse
import base64
import hashlib
import json
import os
import re
import subprocess
import tempfile
import time
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
release = version = url = None
signed = False
# What a signed release with a URL adds: the APT repository's keyring and
# sources, and the winget and Scoop manifests.
REPOSITORY_FILES = ["deltatempo-archive-keyring.asc", "deltatempo.sources",
                    "deltatempo.deltatempo.yaml", "deltatempo.deltatempo.installer.yaml",
                    "deltatempo.deltatempo.locale.it-IT.yaml",
                    "deltatempo.deltatempo.locale.en-US.yaml", "deltatempo.json"]

# Each program, by the build that made it, with the libraries that it must
# name as linked statically (the start files and runtime pieces of every
# C++ program; the whole runtimes of the static ones).
PROGRAM_LIBRARIES = [
    ("default", {"GNU C Library (glibc)", "GNU C++ Library (libstdc++)",
                 "GCC runtime library (libgcc)"}),
    ("arm64", {"GNU C Library (glibc)", "GNU C++ Library (libstdc++)",
               "GCC runtime library (libgcc)"}),
    ("windows", {"mingw-w64 runtime", "GNU C++ Library (libstdc++)",
                 "GCC runtime library (libgcc)"}),
    ("package", {"GNU C Library (glibc)", "GCC runtime library (libgcc)"}),
    ("package-arm64", {"GNU C Library (glibc)", "GCC runtime library (libgcc)"}),
    ("web", {"LLVM C++ Library (libc++)", "LLVM C++ ABI Library (libc++abi)",
             "emscripten's C library (musl)", "LLVM compiler runtime (compiler-rt)",
             "emscripten's own system libraries"}),
]
PROGRAM_FILES = {"windows": "deltatempo.exe", "web": "deltatempo.wasm"}


def artifacts():
    return sorted([
        f"deltatempo-{version}.tar.gz",
        f"deltatempo-{version}-linux-x86_64.tar.gz",
        f"deltatempo-{version}-linux-aarch64.tar.gz",
        f"deltatempo_{version}_amd64.deb",
        f"deltatempo_{version}_arm64.deb",
        f"deltatempo-dbgsym_{version}_amd64.ddeb",
        f"deltatempo-dbgsym_{version}_arm64.ddeb",
        f"deltatempo-{version}-win32.msi",
        f"deltatempo-{version}-win32.zip",
        f"deltatempo-{version}-web.zip",
        f"deltatempo-{version}-1.x86_64.rpm",
        f"deltatempo-{version}-1.aarch64.rpm",
        f"deltatempo-{version}.buildinfo",
    ] + (REPOSITORY_FILES if has_repository() else []))


def has_repository():
    return signed and bool(url)


class ReleaseFolder(unittest.TestCase):
    def test_files(self):
        expected = artifacts() + ["SHA256SUMS", f"deltatempo-{version}.spdx.json"]
        if signed:
            expected.append("SHA256SUMS.asc")
        if has_repository():
            expected.append("dists")
        self.assertEqual(sorted(path.name for path in release.iterdir()), sorted(expected))

    def test_checksums(self):
        completed = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=release,
                                   capture_output=True, text=True, check=False)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        named = sorted(line.split("  ", 1)[1] for line in
                       (release / "SHA256SUMS").read_text().splitlines())
        # The repository's index is vouched for by its own signed checksums.
        others = sorted(path.name for path in release.iterdir() if path.is_file()
                        and path.name not in ("SHA256SUMS", "SHA256SUMS.asc"))
        self.assertEqual(named, others)


class BuildInfo(unittest.TestCase):
    def test_names_each_artifact_with_its_sha256(self):
        text = (release / f"deltatempo-{version}.buildinfo").read_text()
        listed = text.split("Checksums-Sha256:\n", 1)[1].split("\nBuild-Origin:", 1)[0]
        built = [name for name in artifacts() if name not in REPOSITORY_FILES
                 and not name.endswith(".buildinfo")]
        expected = [f" {hashlib.sha256((release / name).read_bytes()).hexdigest()} "
                    f"{(release / name).stat().st_size} {name}" for name in built]
        self.assertEqual(sorted(listed.splitlines()), sorted(expected))

    def test_installed_build_depends_are_this_machines(self):
        buildinfo = release / f"deltatempo-{version}.buildinfo"
        text = buildinfo.read_text()
        for package in ("g++", "cmake", "g++-mingw-w64-i686", "g++-aarch64-linux-gnu",
                        "emscripten", "wixl", "msitools", "rpm", "libc6-dev", "libc6:arm64"):
            with self.subTest(package):
                self.assertRegex(text, rf"\n {re.escape(package)} \(= [^)]+\),?\n")
        self.assertRegex(text, r"\nInstalled-Npm-Packages:\n(?: .+\n)*? @xterm/xterm \(= ")
        completed = subprocess.run([sys.executable, ROOT / "packaging/buildinfo.py", "--compare",
                                    buildinfo], capture_output=True, text=True, check=False)
        self.assertEqual((completed.returncode, completed.stdout), (0, ""), completed.stderr)


class AptRepository(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not has_repository():
            raise unittest.SkipTest("no APT repository: unsigned, or no URL")

    def test_index_files(self):
        found = sorted(str(path.relative_to(release)) for path in (release / "dists").rglob("*")
                       if path.is_file())
        indexes = [f"dists/stable/main/binary-{architecture}/Packages{compression}"
                   for architecture in ("amd64", "arm64") for compression in ("", ".gz", ".xz")]
        self.assertEqual(found, sorted(["dists/stable/InRelease", "dists/stable/Release",
                                        "dists/stable/Release.gpg", *indexes]))

    def test_release_dated_at_the_commit(self):
        epoch = int(os.environ["SOURCE_DATE_EPOCH"])
        date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(epoch))
        fields = (release / "dists/stable/Release").read_text().splitlines()
        self.assertIn(f"Date: {date}", fields)
        self.assertIn("Architectures: amd64 arm64", fields)

    def test_keyring_verifies_both_signatures(self):
        keyring = release / "deltatempo-archive-keyring.asc"
        stable = release / "dists/stable"
        with tempfile.TemporaryDirectory() as home:
            # gpgv reads no armour; apt takes it off itself.
            binary = Path(home) / "keyring.gpg"
            subprocess.run(["gpg", "--homedir", home, "--batch", "--output", binary, "--dearmor",
                            keyring], capture_output=True, check=True)
            for signature in ([stable / "InRelease"], [stable / "Release.gpg", stable / "Release"]):
                with self.subTest(signature[0].name):
                    completed = subprocess.run(["gpgv", "--homedir", home, "--keyring", binary,
                                                *signature], capture_output=True, text=True,
                                               check=False)
                    self.assertEqual(completed.returncode, 0, completed.stderr)

    def test_sources_name_the_url_and_the_keyring(self):
        self.assertEqual((release / "deltatempo.sources").read_text(), (
            f"Types: deb\nURIs: {url}\nSuites: stable\nComponents: main\n"
            "Signed-By: /etc/apt/keyrings/deltatempo-archive-keyring.asc\n"))


class BillOfMaterials(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.document = json.loads((release / f"deltatempo-{version}.spdx.json").read_text())
        cls.packages = {package["SPDXID"]: package for package in cls.document["packages"]}

    def related(self, element, kind):
        return [relation["relatedSpdxElement"] for relation in self.document["relationships"]
                if relation["spdxElementId"] == element and relation["relationshipType"] == kind]

    def test_document(self):
        self.assertEqual(self.document["spdxVersion"], "SPDX-2.3")
        self.assertEqual(self.document["dataLicense"], "CC0-1.0")
        described = {self.packages[element]["packageFileName"]
                     for element in self.related("SPDXRef-DOCUMENT", "DESCRIBES")}
        self.assertEqual(sorted(described), artifacts())

    def test_each_artifact_with_its_sha256(self):
        by_file = {package.get("packageFileName"): package for package in self.packages.values()
                   if package["SPDXID"].startswith("SPDXRef-Artifact-")}
        for name in artifacts():
            with self.subTest(name):
                digest = hashlib.sha256((release / name).read_bytes()).hexdigest()
                self.assertEqual(by_file[name]["checksums"],
                                 [{"algorithm": "SHA256", "checksumValue": digest}])

    def test_sources_licence_as_reuse_reads_it(self):
        source = next(package for package in self.packages.values()
                      if package.get("primaryPackagePurpose") == "SOURCE")
        self.assertEqual(source["licenseDeclared"], "MIT")
        files = {file["fileName"]: file for file in self.document["files"]}
        self.assertIn("./app/dialogue.cpp", files)
        self.assertEqual(files["./app/dialogue.cpp"]["licenseInfoInFiles"], ["MIT"])
        self.assertEqual(len(source["hasFiles"]), len(files))

    def test_programs_name_their_static_libraries(self):
        for build, libraries in PROGRAM_LIBRARIES:
            with self.subTest(build):
                program = f"SPDXRef-Program-{build}-" + PROGRAM_FILES.get(build, "deltatempo")
                self.assertIn(program, self.packages)
                linked = [self.packages[element] for element in self.related(program, "STATIC_LINK")]
                named = {package["sourceInfo"].split(",")[0] for package in linked}
                self.assertEqual(named, libraries)
                for package in linked:
                    self.assertEqual(package["supplier"], "Organization: Debian")
                    self.assertRegex(package["versionInfo"], r"^\d")
                    self.assertNotEqual(package["licenseDeclared"], "NOASSERTION")

    def test_web_zip_names_the_npm_packages_of_the_lockfile(self):
        lock = json.loads((ROOT / "web/package-lock.json").read_text())["packages"]
        pinned = {key.rsplit("node_modules/", 1)[1]: entry for key, entry in lock.items()
                  if key and not entry.get("dev")}
        zip_id = f"SPDXRef-Artifact-deltatempo-{version}-web.zip"
        shipped = {self.packages[element]["name"]: self.packages[element]
                   for element in self.related(zip_id, "CONTAINS")
                   if element.startswith("SPDXRef-Npm-")}
        self.assertEqual(sorted(shipped), sorted(pinned))
        for name, entry in pinned.items():
            with self.subTest(name):
                package = shipped[name]
                self.assertEqual(package["versionInfo"], entry["version"])
                self.assertEqual(package["licenseDeclared"], entry["license"])
                digest = base64.b64decode(entry["integrity"].split("-", 1)[1]).hex()
                self.assertEqual(package["checksums"],
                                 [{"algorithm": "SHA512", "checksumValue": digest}])
                self.assertEqual(package["externalRefs"][0]["referenceLocator"],
                                 f"pkg:npm/{name.replace('@', '%40')}@{entry['version']}")


def main():
    global release, version, signed, url
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("version")
    parser.add_argument("folder", type=Path)
    parser.add_argument("--signed", action="store_true")
    parser.add_argument("--url", help="where the release is published")
    arguments = parser.parse_args()
    release, version, signed = arguments.folder.resolve(), arguments.version, arguments.signed
    url = arguments.url
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
