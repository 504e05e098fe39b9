# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The release's .buildinfo, in Debian's deb822 form as dpkg-genbuildinfo
writes one: the source tarball and every artifact with its SHA-256, the
build's architecture and the environment variables that change a build,
the Debian packages that went into the artifacts, each with its exact
version (Installed-Build-Depends), and the npm packages that the site is
made of and made with, as their lock files pin them.

    buildinfo.py --version VERSION --source TARBALL --out FILE ARTIFACT...
    buildinfo.py --compare BUILDINFO   (each package that this machine has at
                                        another version; exit 1 if any)
    buildinfo.py --depends BUILDINFO   (each package of its Installed-Build-Depends
                                        as NAME=VERSION, as apt names it)

dpkg-genbuildinfo itself needs a Debian source package (debian/control)
and writes what dpkg-buildpackage built; the release is built by CMake
presets, so this writes the same fields for what the presets use.
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
from pathlib import Path

# The lock files of the npm packages that the site holds and that build it.
NPM_LOCK_FILES = ["web/package-lock.json", "web/build_tools/package-lock.json"]
# The variables that change what a build makes: the time it records, the
# maintainer that the packages name and the address that the .rpms give.
# The rest are recorded as dpkg-genbuildinfo records them, to show the
# builder's machine.
ENVIRONMENT = ["DEBFULLNAME", "DEBEMAIL", "EMAIL", "SOURCE_DATE_EPOCH", "DELTATEMPO_RELEASE_URL",
               "DEB_BUILD_OPTIONS", "DEB_BUILD_PROFILES", "CC", "CXX", "CFLAGS", "CXXFLAGS",
               "CPPFLAGS", "LDFLAGS", "LANG", "LANGUAGE", "LC_ALL", "TZ"]
ALTERNATIVE = re.compile(r"^\s*([a-z0-9][a-z0-9+.-]*)(?::([a-z0-9-]+))?")


def dpkg_database():
    """Every installed package by (name, architecture), with its version and
    relations, and the packages that provide each virtual name."""
    fields = ["${binary:Package}", "${Version}", "${Architecture}", "${Pre-Depends}",
              "${Depends}", "${Provides}", "${db:Status-Abbrev}"]
    listing = subprocess.run(["dpkg-query", "-W", "-f", "\t".join(fields) + "\n"],
                             check=True, capture_output=True, text=True).stdout
    installed, provided = {}, {}
    for line in listing.splitlines():
        package, version, architecture, pre_depends, depends, provides, status = line.split("\t")
        if not status.startswith("ii"):
            continue
        name = package.split(":")[0]
        installed[(name, architecture)] = (version, f"{pre_depends}, {depends}")
        for virtual in provides.split(","):
            match = ALTERNATIVE.match(virtual)
            if match:
                provided.setdefault(match.group(1), []).append((name, architecture))
    return installed, provided


def resolve(installed, provided, text, depender_arch, native):
    """The installed package that one alternative of a relation names, or
    None: a name alone means the depender's architecture, all, or (for a
    Multi-Arch: foreign package) the native one."""
    match = ALTERNATIVE.match(text)
    if not match:
        return None
    name, qualifier = match.groups()
    if qualifier and qualifier != "any":
        candidates = [(name, qualifier)]
    else:
        candidates = [(name, depender_arch), (name, "all"), (name, native)]
        if qualifier == "any":
            candidates += [key for key in installed if key[0] == name]
    for key in candidates + provided.get(name, []):
        if key in installed:
            return key
    return None


def artifact_packages():
    """The packages whose programs, libraries and data make the artifacts:
    the artifacts group of debian_packages.txt."""
    reader = Path(__file__).with_name("debian_packages.sh")
    return subprocess.run([reader, "artifacts"], check=True, capture_output=True,
                          text=True).stdout.split()


def closure(roots, native):
    installed, provided = dpkg_database()
    found, pending = set(), []
    for root in roots:
        name, _, architecture = root.partition(":")
        key = resolve(installed, provided, root, architecture or native, native)
        if key is None:
            sys.exit(f"buildinfo.py: {root} is not installed; the release builds with it")
        pending.append(key)
    while pending:
        key = pending.pop()
        if key in found:
            continue
        found.add(key)
        for relation in installed[key][1].split(","):
            for alternative in relation.split("|"):
                target = resolve(installed, provided, alternative, key[1], native)
                if target is not None:
                    pending.append(target)
                    break
    return sorted((name, architecture, installed[(name, architecture)][0])
                  for name, architecture in found)


def dependency_name(name, architecture, native):
    # As dpkg-genbuildinfo: a package of another architecture is named with it.
    return name if architecture in (native, "all") else f"{name}:{architecture}"


def npm_packages(tarball, top):
    """name (= version) of each npm package in the lock files, read from
    the source tarball that the artifacts were built from."""
    packages = set()
    with tarfile.open(tarball) as archive:
        for lock_file in NPM_LOCK_FILES:
            lock = json.load(archive.extractfile(f"{top}/{lock_file}"))
            for path, entry in lock.get("packages", {}).items():
                if path:
                    packages.add((path.rsplit("node_modules/", 1)[-1], entry["version"]))
    return sorted(packages)


def field(name, lines):
    return [f"{name}:"] + [f" {line}" for line in lines]


def file_line(path):
    data = Path(path).read_bytes()
    return f"{hashlib.sha256(data).hexdigest()} {len(data)} {Path(path).name}"


def buildinfo(version, tarball, artifacts):
    native = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                            text=True).stdout.strip()
    depends = [f"{dependency_name(name, architecture, native)} (= {version_})"
               for name, architecture, version_ in closure(artifact_packages(), native)]
    npm = [f"{name} (= {version_})" for name, version_ in npm_packages(tarball, f"deltatempo-{version}")]
    environment = [f'{name}="{os.environ[name]}"' for name in ENVIRONMENT if name in os.environ]
    lines = ["Format: 1.0", "Source: deltatempo", "Binary: deltatempo deltatempo-dbgsym",
             "Architecture: source amd64 arm64 i386 wasm32",
             f"Version: {version}",
             *field("Checksums-Sha256", [file_line(tarball)] + [file_line(a) for a in sorted(artifacts)]),
             "Build-Origin: Debian", f"Build-Architecture: {native}",
             *field("Installed-Build-Depends", [d + "," for d in depends[:-1]] + depends[-1:]),
             *field("Installed-Npm-Packages", [d + "," for d in npm[:-1]] + npm[-1:]),
             *field("Environment", environment)]
    return "\n".join(lines) + "\n"


def installed_build_depends(path):
    """(name, architecture or None, version) of each package of a
    .buildinfo's Installed-Build-Depends, and its Build-Architecture."""
    text = Path(path).read_text()
    match = re.search(r"^Installed-Build-Depends:\n((?: .*\n)*)", text, re.M)
    native = re.search(r"^Build-Architecture: (\S+)$", text, re.M)
    if not match or not native:
        sys.exit(f"buildinfo.py: {path} has no Installed-Build-Depends or Build-Architecture")
    entries = [re.match(r"\s*([^\s:]+)(?::(\S+))? \(= ([^)]+)\)", entry)
               for entry in match.group(1).split(",")]
    return [entry.groups() for entry in entries if entry], native.group(1)


def print_depends(path):
    depends, _ = installed_build_depends(path)
    for name, architecture, version in depends:
        print(f"{name}:{architecture}={version}" if architecture else f"{name}={version}")
    sys.exit(0)


def compare_installed(path):
    """Each package of a .buildinfo's Installed-Build-Depends that this
    machine has at another version, or not at all, one a line; exits 1 if
    there is any."""
    depends, native = installed_build_depends(path)
    installed, _ = dpkg_database()
    differing = 0
    for name, architecture, wanted in depends:
        here = [installed[key][0] for key in [(name, architecture)] if architecture and key in installed]
        here += [installed[(name, a)][0] for a in (native, "all")
                 if not architecture and (name, a) in installed]
        if wanted not in here:
            differing += 1
            shown = dependency_name(name, architecture or native, native)
            print(f"{shown}: {wanted} in the .buildinfo, {here[0] if here else 'not installed'} here")
    sys.exit(1 if differing else 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version")
    parser.add_argument("--source")
    parser.add_argument("--out")
    parser.add_argument("--compare", metavar="BUILDINFO")
    parser.add_argument("--depends", metavar="BUILDINFO")
    parser.add_argument("artifacts", nargs="*")
    options = parser.parse_args()
    if options.compare:
        compare_installed(options.compare)
    if options.depends:
        print_depends(options.depends)
    Path(options.out).write_text(buildinfo(options.version, options.source, options.artifacts))


if __name__ == "__main__":
    main()
