#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The .rpms as an rpm-based distribution's users meet them.

    rpm_packages.py [--signed-by PUBLIC_KEY_FILE] [--url URL]
                    [--previous PREVIOUS_X86_64_RPM] RPM...

For each .rpm: rpmlint, with the project's settings
(packaging/rpm/rpmlint.toml), finds no error but `no-signature` on an
unsigned package, and the warnings that it leaves are shown; its name is
the one that rpm gives it, it names a packager and a changelog, its URL is
URL (default DELTATEMPO_RELEASE_URL; none without), and it requires
nothing but rpm's own features; installed with rpm --root into an empty
folder, its program runs the typical dialogue byte for byte there (the
aarch64 one under qemu-user), the manual pages are where rpm -ql says,
the licences in /usr/share/licenses/deltatempo, and a system that keeps
only English (%_install_langs) gets no Italian page. With --signed-by,
each must verify with that public key (rpmkeys -K, in an rpm database of
the test's own), and not with an empty key ring. With --previous, an
x86_64 .rpm of an earlier version (signed as the others are) is installed
first, the x86_64 .rpm upgrades it, and rpm -e leaves no file of the
package behind.

With --previous, also the README's own commands, read from its section on
the .rpms and run as typed, but on an empty root (dnf --installroot,
zypper --root, rpm --root) that holds a stand-in of a system's packages,
with dnf checking local files' signatures (localpkg_gpgcheck=1) and
zypper as it comes: under dnf, zypper and rpm, the unsigned .rpms (the
given ones with their signatures removed) install with the README's
command for them, the new one upgrades the previous one, runs the
dialogue, and the README's removal leaves no file of the package; with
--signed-by, the same for the signed ones, the key imported first as the
README says. The README's command for a signed .rpm is refused, with the
manager's message and nothing installed, by dnf and zypper, given an
unsigned .rpm or, with --signed-by, a signed one whose key is not
imported. A failure names the command, as run and as the README has it,
and its output.

Runs as root (rpm --root and chroot need it); needs Debian's rpm,
rpmlint, dnf and zypper, and qemu-user for the aarch64 .rpm.
"""

import argparse
import gzip
import os
import re
import shlex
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
sys.path.insert(0, str(TESTS / "readme"))
import readme  # noqa: E402

RPMLINT_CONFIG = ROOT / "packaging/rpm/rpmlint.toml"
PROGRAM = "/usr/bin/deltatempo"
# The manual pages by their language, and a heading that only each has.
MANUAL_HEADINGS = {"en": b".SH NAME", "it": b".SH NOME"}
MANUAL_PAGE = re.compile(r"/usr/share/man/(?:(\w+)/)?man1/deltatempo\.1\.gz")
# rpm's folder for licences, where Fedora's guidelines put them.
LICENCES = "/usr/share/licenses/deltatempo"
LICENCE_FILES = ("LICENSE", "THIRD-PARTY-NOTICES.txt")
# Where rpm --root keeps the database, inside the root.
DBPATH = "/var/lib/rpm"
TIMEOUT_SECONDS = 600

README_SECTION = "### Fedora, openSUSE and other rpm-based distributions"
README_KEY_ADDRESS = "https://RELEASE-URL/"
README_KEY = "deltatempo-archive-keyring.asc"
README_RPM = re.compile(r"(\./)?(deltatempo-[^/ ]*\.x86_64\.rpm)")
# What each package manager is given on top of the README's commands: an
# empty root of the test's own, and for zypper, which reads answers only
# from a terminal, --non-interactive, which takes the default answer of
# each of its prompts, as Enter does.
IN_ROOT = {
    "dnf": lambda root: ["--installroot", root],
    "zypper": lambda root: ["--non-interactive", "--root", root],
    "rpm": lambda root: ["--root", root],
}
# dnf asks once "Is this ok [y/N]", and is answered as a user does.
ANSWERS = {"dnf": b"y\n"}
# What the package managers keep of their own in a root, not the package's:
# zypper also links /var/lib/rpm to the database, where it lies elsewhere.
MANAGER_STATE = ("/var/lib/dnf", "/var/cache/dnf", "/var/cache/zypp", "/var/lib/zypp",
                 "/var/lib/rpm", "/var/log", "/run")
# The system that an empty root stands for has other packages: zypper's
# rpmdb2solv (libsolv 0.7.23) cannot bring its cache up to date with a
# database that holds none, as the root's would once deltatempo is removed,
# and zypper remove then fails with "Failed to cache rpm database".
STAND_IN_RECIPE = """\
Name: system-stand-in
Version: 1
Release: 1
Summary: The other packages of a system
License: MIT
BuildArch: noarch
%description
Stands for the packages that every rpm-based system has.
%files
"""

rpms = []
signed_by = None
previous = None
url = None


def c_locale(**variables):
    """The caller's environment in the C locale, in which the tests read
    what the tools print, with VARIABLES."""
    env = {name: value for name, value in os.environ.items() if name != "LANGUAGE"}
    return {**env, "LC_ALL": "C", **variables}


def run(command, data=None, env=None, cwd=None):
    """Runs with no terminal and, unless `data` is given, no input; by
    default in the C locale."""
    stdin = subprocess.DEVNULL if data is None else None
    if env is None:
        env = c_locale()
    return subprocess.run([str(part) for part in command], input=data, stdin=stdin,
                          capture_output=True, env=env, cwd=cwd, timeout=TIMEOUT_SECONDS,
                          check=False)


def output_of(completed):
    return (completed.stdout + completed.stderr).decode("utf-8", "replace")


def must(test, command, what):
    completed = run(command)
    test.assertEqual(completed.returncode, 0,
                     f"{what} exited {completed.returncode}:\n{output_of(completed)}")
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


def manual_pages(listed):
    """The manual pages among the LISTED paths, by their language."""
    return {match.group(1) or "en": path for match, path in
            ((MANUAL_PAGE.fullmatch(path), path) for path in listed) if match}


def tree(root, left_out=(DBPATH,)):
    """Every path under ROOT, as the root names it, but those in the
    folders LEFT_OUT: by default, the database's."""
    paths = set()
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = "/" + os.path.relpath(os.path.join(folder, name), root)
            if not any(path == out or path.startswith(out + "/") for out in left_out):
                paths.add(path)
    return paths


def left_behind(root, before, listed, left_out=(DBPATH,)):
    """What a removal left of the package in ROOT, which held BEFORE when
    the package came: any path that it LISTED, and any other file. What rpm
    made for the package's files but no package owns (as /usr would be on a
    system) may stay: folders that it lists not."""
    return sorted(path for path in tree(root, left_out) - before
                  if path in listed or not in_root(root, path).is_dir()
                  or in_root(root, path).is_symlink())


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
                self.assertEqual(query(self, rpm, "%{URL}"), url or "(none)", "URL")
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
                self.assertEqual(sorted(licences),
                                 sorted(f"{LICENCES}/{name}" for name in LICENCE_FILES))
                self.assertEqual(in_root(root, f"{LICENCES}/LICENSE").read_bytes(),
                                 (ROOT / "LICENSE").read_bytes())

    def test_install_langs_leave_out_the_italian_page(self):
        # A system that keeps only English (%_install_langs) gets the
        # English page and not the Italian one, which rpm still lists.
        for rpm in rpms:
            with self.subTest(rpm.name):
                root = self.empty_root(rpm.name)
                self.install(root, rpm, "-i", "--define", "_install_langs en")
                listed = must(self, [*rpm_in(root), "-ql", "deltatempo"], "rpm -ql").splitlines()
                self.assertEqual({language: in_root(root, path).exists()
                                  for language, path in manual_pages(listed).items()},
                                 {"en": True, "it": False}, "installed manual pages")

    def expect_manual_pages(self, root, listed):
        pages = manual_pages(listed)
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
        self.assertEqual(left_behind(root, before, listed), [],
                         "rpm -e leaves files of the package")
        self.assertEqual(run([*rpm_in(root), "-q", "deltatempo"]).returncode, 1,
                         "rpm -q still finds deltatempo after rpm -e")


def readme_blocks():
    """The README's shell blocks for the .rpms, each command as its words,
    without comments."""
    return [readme.words(block) for block in readme.blocks()
            if block.heading == README_SECTION and block.language == "sh"]


def readme_commands(test):
    """The README's commands by what they are for: KEY, the import of the
    key; for each manager, INSTALL, its install of a signed .rpm (after the
    import, in its block), UNSIGNED, its install of an unsigned one, and
    REMOVE."""
    blocks = readme_blocks()
    kinds = {}
    for block in blocks:
        # The tool and its first argument, with or without sudo, which
        # readme_run requires.
        tools = [command[command[:1] == ["sudo"]:][:2] for command in block]
        if ["rpm", "--import"] in tools:
            test.assertEqual(tools[0], ["rpm", "--import"],
                             f"the README installs before it imports the key: {block}")
            kinds["key"] = [block[0]]
            kinds["install"] = block[1:]
        elif all(tool[1] in ("remove", "-e") for tool in tools):
            kinds["remove"] = block
        else:
            kinds["unsigned"] = block
    test.assertEqual(sorted(kinds), ["install", "key", "remove", "unsigned"],
                     f"the README's blocks in {README_SECTION}: {blocks}")
    commands = {"key": kinds["key"][0]}
    for kind in ("install", "unsigned", "remove"):
        for manager in IN_ROOT:
            found = [command for command in kinds[kind]
                     if command[command[:1] == ["sudo"]:][:1] == [manager]]
            test.assertEqual(len(found), 1, f"the README's {kind} commands for {manager}: "
                             f"{kinds[kind]}")
            commands[kind, manager] = found[0]
    return commands


class PackageManagers(RpmCase):
    """The README's commands, as typed but for the root, under dnf, zypper
    and rpm, with dnf checking local files' signatures
    (localpkg_gpgcheck=1) and zypper as it comes."""

    def setUp(self):
        if not previous:
            self.skipTest("no --previous .rpm")
        super().setUp()
        self.commands = readme_commands(self)
        x86_64 = [rpm for rpm in rpms if self.architecture(rpm) == "x86_64"]
        self.assertEqual(len(x86_64), 1, f"one x86_64 .rpm to upgrade with, of {rpms}")
        self.new = x86_64[0]
        self.database = run(["rpm", "--eval", "%_dbpath"]).stdout.decode().strip()
        self.stand_in = self.build_stand_in()
        # The README's folder, where the user has the .rpms, and where it
        # says https://RELEASE-URL/, the key.
        self.folder = self.work / "downloads"
        self.folder.mkdir()
        self.unsigned = self.work / "unsigned"
        self.unsigned.mkdir()
        for rpm in (self.new, previous):
            shutil.copy(rpm, self.folder)
            shutil.copy(rpm, self.unsigned)
        must(self, ["rpmsign", "--delsign", *self.unsigned.iterdir()], "rpmsign --delsign")
        if signed_by:
            shutil.copy(signed_by, self.folder / README_KEY)

    def build_stand_in(self):
        top = self.work / "stand-in"
        top.mkdir()
        recipe = top / "system-stand-in.rpmbuild"
        recipe.write_text(STAND_IN_RECIPE)
        must(self, ["rpmbuild", "--define", f"_topdir {top}", "--define", f"_rpmdir {top}",
                    "--define", "_build_name_fmt %%{NAME}.rpm", "-bb", recipe],
             "rpmbuild of the system's stand-in")
        return top / "system-stand-in.rpm"

    def system_root(self, name):
        """An empty root but for the stand-in of a system's packages and
        dnf's settings: local files' signatures checked, and no
        repositories (the host's would be read without a folder here)."""
        root = self.work / name
        (root / "etc/dnf").mkdir(parents=True)
        (root / "etc/yum.repos.d").mkdir()
        (root / "etc/dnf/dnf.conf").write_text("[main]\ngpgcheck=1\nlocalpkg_gpgcheck=1\n")
        must(self, ["rpm", "--root", root, "-i", self.stand_in], "rpm -i system-stand-in")
        return root

    def readme_run(self, command, root, folder, rpm=None):
        """The README's COMMAND run as root on ROOT from FOLDER, with RPM's
        name in place of the README's .rpm."""
        self.assertEqual(command[0], "sudo", f"the README runs `{shlex.join(command)}` "
                         "without sudo, which it needs")
        tool, *arguments = command[1:]
        words = [tool, *IN_ROOT[tool](root)]
        for word in arguments:
            match = README_RPM.fullmatch(word)
            if match:
                self.assertEqual(match.group(2), self.new.name,
                                 f"the README's .rpm in `{shlex.join(command)}`")
                word = (match.group(1) or "") + rpm.name
            words.append(str(word).replace(README_KEY_ADDRESS, f"{self.folder}/"))
        # zypper logs into the host's /var/log, whatever the root, unless told.
        completed = run(words, data=ANSWERS.get(tool, b""), cwd=folder,
                        env=c_locale(ZYPP_LOGFILE=str(self.work / "zypper.log")))
        return (f"`{shlex.join(str(word) for word in words)}` (the README's "
                f"`{shlex.join(command)}`) exited {completed.returncode}", completed)

    def readme_must(self, command, root, folder, rpm=None):
        what, completed = self.readme_run(command, root, folder, rpm)
        self.assertEqual(completed.returncode, 0, f"{what}:\n{output_of(completed)}")

    def installed(self, root):
        completed = run(["rpm", "--root", root, "-q", "deltatempo"])
        return output_of(completed).splitlines() if completed.returncode == 0 else []

    def nevra(self, rpm):
        return query(self, rpm, "%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}")

    def test_install_upgrade_remove(self):
        # Each row: a case, the manager, its install command and the folder
        # whose .rpms it installs.
        rows = [(f"{manager}, an unsigned .rpm", manager, "unsigned", self.unsigned)
                for manager in IN_ROOT]
        if signed_by:
            rows += [(f"{manager}, a signed .rpm, its key imported first", manager, "install",
                      self.folder) for manager in IN_ROOT]
        for case, manager, install, folder in rows:
            with self.subTest(case):
                root = self.system_root(f"{manager}-{install}")
                if install == "install":
                    self.readme_must(self.commands["key"], root, folder)
                before = tree(root, (self.database, *MANAGER_STATE))
                self.readme_must(self.commands[install, manager], root, folder, previous)
                self.assertEqual(self.installed(root), [self.nevra(previous)])
                self.readme_must(self.commands[install, manager], root, folder, self.new)
                self.assertEqual(self.installed(root), [self.nevra(self.new)])
                self.expect_typical_run(self.new, root)
                listed = set(must(self, ["rpm", "-qpl", self.new, previous],
                                  "rpm -qpl").splitlines())
                self.readme_must(self.commands["remove", manager], root, folder)
                self.assertEqual(self.installed(root), [], f"{case}: installed after removal")
                self.assertEqual(left_behind(root, before, listed,
                                             (self.database, *MANAGER_STATE)), [],
                                 f"{case}: the removal leaves files of the package")

    def test_refused(self):
        # Each row: a case, the manager, the folder of the .rpm that the
        # README's command for a signed one is given, with no key imported,
        # and what the manager must say and exit with.
        name = self.new.name
        rows = [
            ("dnf, an unsigned .rpm", "dnf", self.unsigned, f"Package {name} is not signed", 1),
            ("zypper, an unsigned .rpm", "zypper", self.unsigned,
             "Signature verification failed [6-File is unsigned]", 8),
        ]
        if signed_by:
            rows += [
                ("dnf, a signed .rpm, its key not imported", "dnf", self.folder,
                 f"Public key for {name} is not installed", 1),
                ("zypper, a signed .rpm, its key not imported", "zypper", self.folder,
                 "Signature verification failed [4-Signatures public key is not available]", 8),
            ]
        for index, (case, manager, folder, message, status) in enumerate(rows):
            with self.subTest(case):
                root = self.system_root(f"refused-{index}")
                what, completed = self.readme_run(self.commands["install", manager], root,
                                                  folder, self.new)
                output = output_of(completed)
                self.assertEqual(completed.returncode, status, f"{what}:\n{output}")
                self.assertIn(message, output, f"{what}:\n{output}")
                self.assertEqual(self.installed(root), [], f"{what}, but installed it")


def main():
    global rpms, signed_by, previous, url
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--signed-by", type=Path, help="the signer's public key (armoured)")
    parser.add_argument("--previous", type=Path, help="an x86_64 .rpm of an earlier version")
    parser.add_argument("--url", default=os.environ.get("DELTATEMPO_RELEASE_URL"),
                        help="where the release is published, the .rpms' URL tag")
    parser.add_argument("rpm", type=Path, nargs="+", help="the .rpms")
    arguments = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("rpm_packages.py: run as root: rpm --root and chroot need it")
    for tool in ("rpm", "rpmkeys", "rpmsign", "rpmbuild", "rpmlint", "dnf", "zypper", "chroot",
                 "qemu-aarch64"):
        if not shutil.which(tool):
            sys.exit(f"rpm_packages.py: {tool} is missing")
    rpms = [path.resolve() for path in arguments.rpm]
    signed_by = arguments.signed_by and arguments.signed_by.resolve()
    previous = arguments.previous and arguments.previous.resolve()
    url = arguments.url
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
