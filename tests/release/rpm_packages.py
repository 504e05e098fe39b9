#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The .rpms as an rpm-based distribution's users meet them.

    rpm_packages.py [--signed-by PUBLIC_KEY_FILE] [--previous PREVIOUS_X86_64_RPM] RPM...

For each .rpm: rpmlint, with the project's settings
(packaging/rpm/rpmlint.toml), finds no error but `no-signature` on an
unsigned package, and the warnings that it leaves are shown; its name is
the one that rpm gives it, it names a packager and a changelog, and it
requires nothing but rpm's own features; installed with rpm --root into an
empty folder, its program runs the typical dialogue byte for byte there
(the aarch64 one under qemu-user), and the manual pages and the licence
are where rpm -ql says. With --signed-by, each must verify with that
public key (rpmkeys -K, in an rpm database of the test's own), and not
with an empty key ring. With --previous, an x86_64 .rpm of an earlier
version is installed first, the x86_64 .rpm upgrades it, and rpm -e leaves
no file of the package behind.

Runs as root (rpm --root and chroot need it); needs Debian's rpm and
rpmlint, and qemu-user for the aarch64 .rpm.
"""

import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TESTS = Path(__file__).resolve().parent.parent
ROOT = TESTS.parent
sys.path.insert(0, str(TESTS))
from program_texts import TYPICAL_INPUT, TYPICAL_OUTPUT  # noqa: E402

RPMLINT_CONFIG = ROOT / "packaging/rpm/rpmlint.toml"
PROGRAM = "/usr/bin/deltatempo"
# The manual pages by their language, and a heading that only each has.
MANUAL_HEADINGS = {"en": b".SH NAME", "it": b".SH NOME"}
MANUAL_PAGE = re.compile(r"/usr/share/man/(?:(\w+)/)?man1/deltatempo\.1\.gz")
LICENCE = "/usr/share/doc/deltatempo/LICENSE"
# Where rpm --root keeps the database, inside the root.
DBPATH = "/var/lib/rpm"
TIMEOUT_SECONDS = 600

rpms = []
signed_by = None
previous = None


def run(command, data=None, env=None):
    """Runs with no terminal and, unless `data` is given, no input; by
    default in the C locale, in which the tests read what rpm prints."""
    stdin = subprocess.DEVNULL if data is None else None
    if env is None:
        env = {name: value for name, value in os.environ.items() if name != "LANGUAGE"}
        env["LC_ALL"] = "C"
    return subprocess.run([str(part) for part in command], input=data, stdin=stdin,
                          capture_output=True, env=env, timeout=TIMEOUT_SECONDS, check=False)


def must(test, command, what):
    completed = run(command)
    test.assertEqual(completed.returncode, 0, f"{what} exited {completed.returncode}:\n"
                     + (completed.stdout + completed.stderr).decode("utf-8", "replace"))
    return completed.stdout.decode("utf-8", "replace")


def query(test, rpm, query_format):
    return must(test, ["rpm", "-qp", "--queryformat", query_format, rpm],
                f"rpm -qp --queryformat {query_format} {rpm.name}")


def in_root(root, path):
    return root / path.lstrip("/")


def rpm_in(root):
    """rpm on ROOT, with its database there, never the host's."""
    return ["rpm", "--root", root, "--dbpath", DBPATH]


def program_command(architecture, root):
    """The installed program, run in a root that holds nothing but the
    package: the static program needs no library from anywhere. The run
    has an empty environment, so no PATH: the tools go by their paths."""
    if architecture == "aarch64":
        return [shutil.which("qemu-aarch64"), "-L", root, in_root(root, PROGRAM)]
    return [shutil.which("chroot"), root, PROGRAM]


def install_options(architecture):
    # rpm installs only its own machine's packages unless told otherwise.
    return [] if architecture == os.uname().machine else ["--ignorearch"]


def tree(root):
    """Every path under ROOT, as the root names it, but the database's."""
    paths = set()
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = "/" + os.path.relpath(os.path.join(folder, name), root)
            if path != DBPATH and not path.startswith(DBPATH + "/"):
                paths.add(path)
    return paths


class RpmCase(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="deltatempo-rpm."))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def keyring(self, *keys):
        """An rpm database that trusts KEYS, in the test's own folder."""
        database = Path(tempfile.mkdtemp(prefix="keyring.", dir=self.work))
        for key in keys:
            must(self, ["rpmkeys", "--dbpath", database, "--import", key],
                 f"rpmkeys --import {key}")
        return database

    def architecture(self, rpm):
        return query(self, rpm, "%{ARCH}")

    def empty_root(self, name):
        root = self.work / name
        root.mkdir()
        must(self, [*rpm_in(root), "--initdb"], f"rpm --initdb in {name}")
        return root

    def install(self, root, rpm, *options):
        must(self, [*rpm_in(root), *options, "--nodeps",
                    *install_options(self.architecture(rpm)), rpm],
             f"rpm {' '.join(options)} {rpm.name}")

    def installed(self, root):
        return must(self, [*rpm_in(root), "-q", "deltatempo"], "rpm -q deltatempo").splitlines()

    def expect_typical_run(self, rpm, root):
        completed = run(program_command(self.architecture(rpm), root), data=TYPICAL_INPUT,
                        env={})
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr),
                         (0, TYPICAL_OUTPUT, b""), f"the typical run of {rpm.name}'s {PROGRAM}")


class Packages(RpmCase):
    def test_rpmlint(self):
        expected_errors = [] if signed_by else ["no-signature"]
        # rpmlint checks the signature with rpm -K, which trusts the keys
        # of the database that ~/.rpmmacros names: here the test's own.
        home = self.work / "home"
        home.mkdir()
        keys = [signed_by] if signed_by else []
        (home / ".rpmmacros").write_text(f"%_dbpath {self.keyring(*keys)}\n")
        env = {"PATH": os.environ["PATH"], "HOME": str(home), "LC_ALL": "C.UTF-8"}
        for rpm in rpms:
            with self.subTest(rpm.name):
                completed = run(["rpmlint", "-c", RPMLINT_CONFIG, rpm], env=env)
                output = completed.stdout.decode("utf-8", "replace")
                self.assertIn(str(RPMLINT_CONFIG), output, "rpmlint did not read the settings")
                findings = re.findall(r"^\S+: ([EW]): (\S+)(.*)$", output, re.MULTILINE)
                errors = [name for kind, name, _ in findings if kind == "E"]
                self.assertEqual(errors, expected_errors, output)
                self.assertEqual(completed.returncode, 64 if errors else 0, output)
                for _, name, detail in (finding for finding in findings if finding[0] == "W"):
                    print(f"  rpmlint warns of {rpm.name}: {name}{detail}", flush=True)

    def test_metadata(self):
        for rpm in rpms:
            with self.subTest(rpm.name):
                self.assertEqual(rpm.name, query(self, rpm, "%{NAME}-%{VERSION}-%{RELEASE}"
                                                 ".%{ARCH}.rpm"), "the file's name")
                self.assertRegex(query(self, rpm, "%{PACKAGER}"), r"^[^<>]+ <[^@ <>]+@[^@ <>]+>$",
                                 "Packager")
                self.assertNotIn(query(self, rpm, "%{GROUP}"), ("", "(none)", "unknown"), "Group")
                changelog = query(self, rpm, "[%{CHANGELOGNAME}\n]").splitlines()
                self.assertTrue(changelog, "no %changelog")
                self.assertEqual(changelog[0], query(self, rpm, "%{PACKAGER} - %{VERSION}-"
                                                     "%{RELEASE}"), "the newest %changelog entry")

    def test_requires_only_rpm_features(self):
        # A static program needs no library, least of all the builder's.
        for rpm in rpms:
            with self.subTest(rpm.name):
                requires = must(self, ["rpm", "-qpR", rpm], f"rpm -qpR {rpm.name}").splitlines()
                self.assertEqual([name for name in requires if not name.startswith("rpmlib(")],
                                 [], "Requires beyond rpm's own features")

    def test_install(self):
        for rpm in rpms:
            with self.subTest(rpm.name):
                root = self.empty_root(rpm.name)
                self.install(root, rpm, "-i")
                listed = must(self, [*rpm_in(root), "-ql", "deltatempo"], "rpm -ql").splitlines()
                self.assertEqual([path for path in listed
                                  if not os.path.lexists(in_root(root, path))], [],
                                 "listed by rpm -ql, not installed")
                self.assertIn(PROGRAM, listed)
                self.expect_typical_run(rpm, root)
                self.expect_manual_pages(root, listed)
                licences = must(self, [*rpm_in(root), "-q", "--licensefiles", "deltatempo"],
                                "rpm -qL").splitlines()
                self.assertIn(LICENCE, licences)
                self.assertEqual(in_root(root, LICENCE).read_bytes(),
                                 (ROOT / "LICENSE").read_bytes())

    def expect_manual_pages(self, root, listed):
        pages = {}
        for path in listed:
            match = MANUAL_PAGE.fullmatch(path)
            if match:
                pages[match.group(1) or "en"] = path
        self.assertEqual(sorted(pages), sorted(MANUAL_HEADINGS), f"manual pages: {listed}")
        for language, path in pages.items():
            self.assertIn(MANUAL_HEADINGS[language],
                          gzip.decompress(in_root(root, path).read_bytes()), path)


class Signatures(RpmCase):
    def setUp(self):
        if not signed_by:
            self.skipTest("no --signed-by key")
        super().setUp()

    def test_signed_by_the_key(self):
        database = self.keyring(signed_by)
        for rpm in rpms:
            with self.subTest(rpm.name):
                completed = run(["rpmkeys", "--dbpath", database, "--checksig", rpm])
                output = completed.stdout.decode("utf-8", "replace")
                self.assertEqual((completed.returncode, output),
                                 (0, f"{rpm}: digests signatures OK\n"))

    def test_not_verified_without_the_key(self):
        database = self.keyring()
        completed = run(["rpmkeys", "--dbpath", database, "--checksig", rpms[0]])
        output = completed.stdout.decode("utf-8", "replace")
        self.assertEqual((completed.returncode, output),
                         (1, f"{rpms[0]}: digests SIGNATURES NOT OK\n"))


class Upgrade(RpmCase):
    def setUp(self):
        if not previous:
            self.skipTest("no --previous .rpm")
        super().setUp()

    def test_upgrade_then_erase(self):
        x86_64 = [rpm for rpm in rpms if self.architecture(rpm) == "x86_64"]
        self.assertEqual(len(x86_64), 1, f"one x86_64 .rpm to upgrade with, of {rpms}")
        new = x86_64[0]
        root = self.empty_root("upgrade")
        before = tree(root)
        self.install(root, previous, "-i")
        old_version = query(self, previous, "%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}")
        self.assertEqual(self.installed(root), [old_version])
        self.install(root, new, "-U")
        self.assertEqual(self.installed(root),
                         [query(self, new, "%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}")])
        self.expect_typical_run(new, root)
        listed = set(must(self, [*rpm_in(root), "-ql", "deltatempo"], "rpm -ql").splitlines())
        listed |= set(must(self, ["rpm", "-qpl", previous], "rpm -qpl").splitlines())

        must(self, [*rpm_in(root), "-e", "deltatempo"], "rpm -e deltatempo")
        # What rpm made for the package's files but no package owns (as
        # /usr would be on a system) may stay: folders that it lists not.
        left = sorted(path for path in tree(root) - before
                      if path in listed or not in_root(root, path).is_dir()
                      or in_root(root, path).is_symlink())
        self.assertEqual(left, [], "rpm -e leaves files of the package")
        self.assertEqual(run([*rpm_in(root), "-q", "deltatempo"]).returncode, 1,
                         "rpm -q still finds deltatempo after rpm -e")


def main():
    global rpms, signed_by, previous
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--signed-by", type=Path, help="the signer's public key (armoured)")
    parser.add_argument("--previous", type=Path, help="an x86_64 .rpm of an earlier version")
    parser.add_argument("rpm", type=Path, nargs="+", help="the .rpms")
    arguments = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("rpm_packages.py: run as root: rpm --root and chroot need it")
    for tool in ("rpm", "rpmkeys", "rpmlint", "chroot", "qemu-aarch64"):
        if not shutil.which(tool):
            sys.exit(f"rpm_packages.py: {tool} is missing")
    rpms = [path.resolve() for path in arguments.rpm]
    signed_by = arguments.signed_by and arguments.signed_by.resolve()
    previous = arguments.previous and arguments.previous.resolve()
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
