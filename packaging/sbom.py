# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The release's bill of materials, in SPDX 2.3 JSON: one package for each
artifact with its SHA-256; the program inside each, with the libraries
linked into it statically and the Debian packages that provided them; the
npm packages that the web site ships, as its lockfile pins them; and the
source tarball with its files' licences as reuse reads them.

    sbom.py --builds BUILD_ROOT --version VERSION --commit COMMIT --epoch SECONDS DIR

DIR holds the release's artifacts; BUILD_ROOT is the build folder of the
unpacked source tarball that made them (with default, arm64, package,
package-arm64 and windows in it, each with the linker map of its program,
and web, with wasm-ld's trace of its module and its npm packages).
The document is written to DIR/deltatempo-VERSION.spdx.json. Every field
comes from the files and the commit, none from the clock, so that the
same release gives the same bytes.
"""

import argparse
import base64
import functools
import hashlib
import io
import json
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import uuid
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SUPPLIER = "Organization: the deltatempo developers"
OWN_LICENCE = "MIT"


class Artifact:
    """One file of the release: how to find the program inside it, and
    the build that made it."""

    def __init__(self, pattern, build, purpose, program=None):
        self.pattern, self.build, self.purpose, self.program = pattern, build, purpose, program


ARTIFACTS = [
    Artifact(r"deltatempo-[^-]+\.tar\.gz", None, "SOURCE"),
    Artifact(r".*-linux-x86_64\.tar\.gz", "default", "ARCHIVE", "bin/deltatempo"),
    Artifact(r".*-linux-aarch64\.tar\.gz", "arm64", "ARCHIVE", "bin/deltatempo"),
    Artifact(r"deltatempo_.*_amd64\.deb", "package", "INSTALL", "usr/bin/deltatempo"),
    Artifact(r"deltatempo_.*_arm64\.deb", "package-arm64", "INSTALL", "usr/bin/deltatempo"),
    Artifact(r"deltatempo-dbgsym_.*\.ddeb", None, "INSTALL"),
    Artifact(r".*-win32\.zip", "windows", "ARCHIVE", "deltatempo.exe"),
    Artifact(r".*-win32\.msi", "windows", "INSTALL", "deltatempo.exe"),
    Artifact(r".*-web\.zip", "web", "ARCHIVE", "deltatempo.wasm"),
    # The static programs that the archives hold, as rpm installs them.
    Artifact(r"deltatempo-.*\.x86_64\.rpm", "default", "INSTALL", "usr/bin/deltatempo"),
    Artifact(r"deltatempo-.*\.aarch64\.rpm", "arm64", "INSTALL", "usr/bin/deltatempo"),
    # The record of the build: what it was built from and with.
    Artifact(r"deltatempo-[^-_]+\.buildinfo", None, "FILE"),
    # What a user adds to apt's sources to install from the release's folder.
    Artifact(r"deltatempo-archive-keyring\.asc", None, "FILE"),
    Artifact(r"deltatempo\.sources", None, "FILE"),
    # The winget manifests and the Scoop manifest of the .msi and the .zip.
    Artifact(r"deltatempo\.deltatempo(\.installer|\.locale\.[A-Za-z-]+)?\.yaml", None, "FILE"),
    Artifact(r"deltatempo\.json", None, "FILE"),
]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def spdx_id(kind, name):
    return f"SPDXRef-{kind}-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def artifact_of(name):
    for artifact in ARTIFACTS:
        if re.fullmatch(artifact.pattern, name):
            return artifact
    sys.exit(f"sbom.py: {name} is no artifact that the release makes")


def member_bytes(path, member):
    """The bytes of a file inside an archive or a package; None for the
    .msi, whose program is the same build's as the .zip's."""
    name = path.name
    if name.endswith(".tar.gz"):
        with tarfile.open(path) as archive:
            for entry in archive.getmembers():
                if entry.name.split("/", 1)[-1] == member:
                    return archive.extractfile(entry).read()
    elif name.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for entry in archive.namelist():
                if entry.split("/", 1)[-1] == member:
                    return archive.read(entry)
    elif name.endswith(".rpm"):
        with path.open("rb") as package_file:
            data = subprocess.run(["rpm2archive", "-"], stdin=package_file, capture_output=True,
                                  check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            return archive.extractfile(f"./{member}").read()
    elif name.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True,
                              check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            return archive.extractfile(f"./{member}").read()
    else:
        return None
    sys.exit(f"sbom.py: {path} holds no {member}")


def linked_record(build):
    """What third_party.py reads a build's program from: the linker map,
    or for the WebAssembly build wasm-ld's trace and the npm packages."""
    if (build / "deltatempo.trace").is_file():
        return ["--trace", build / "deltatempo.trace",
                "--npm-lock", build / "npm/package-lock.json",
                "--node-modules", build / "npm/node_modules"]
    return ["--map", build / "deltatempo.map"]


@functools.lru_cache(maxsize=None)
def third_party(build, version):
    """The third-party library files linked into a build's program, and the
    npm packages that it ships, as third_party.py finds them."""
    completed = subprocess.run(
        [sys.executable, HERE / "third_party.py", *linked_record(build),
         "--own", build.parent.parent, "--own", build, "--program", "deltatempo",
         "--version", version, "--json"], capture_output=True, text=True, check=False)
    if completed.returncode != 0:
        sys.exit(f"sbom.py: third_party.py failed for {build}: {completed.stderr}")
    return json.loads(completed.stdout)


def static_libraries(build, version):
    return third_party(build, version)["libraries"]


def reuse_files(tarball):
    """The source files as reuse reads them in the unpacked tarball: name,
    SHA-1, licences and copyright text."""
    with tempfile.TemporaryDirectory() as folder:
        with tarfile.open(tarball) as archive:
            archive.extractall(folder)
        (top,) = Path(folder).iterdir()
        completed = subprocess.run(["reuse", "--root", top, "spdx"], capture_output=True,
                                   text=True, check=True)
    files = []
    for block in completed.stdout.split("\n\n"):
        name = re.search(r"^FileName: \./(.+)$", block, re.MULTILINE)
        if not name:
            continue
        files.append({
            "fileName": f"./{name.group(1)}",
            "SPDXID": spdx_id("File", name.group(1)),
            "checksums": [{"algorithm": "SHA1", "checksumValue":
                           re.search(r"^FileChecksum: SHA1: (\w+)$", block, re.M).group(1)}],
            "licenseConcluded": "NOASSERTION",
            "licenseInfoInFiles": re.findall(r"^LicenseInfoInFile: (.+)$", block, re.M)
            or ["NONE"],
            "copyrightText": "\n".join(re.findall(r"SPDX-FileCopyrightText: ([^<\n]+)", block))
            or "NOASSERTION",
        })
    return sorted(files, key=lambda file: file["fileName"])


def declared_licence(libraries):
    """The program's own licence, and those of the libraries linked into it
    (or shipped with it)."""
    licences = sorted({fact["licence"] for fact in libraries} - {OWN_LICENCE})
    return " AND ".join([OWN_LICENCE] + [f"({licence})" if " OR " in licence else licence
                                         for licence in licences])


def verification_code(files):
    """SPDX's package verification code: the SHA-1 of the files' sorted SHA-1s."""
    sums = sorted(file["checksums"][0]["checksumValue"] for file in files)
    return hashlib.sha1("".join(sums).encode()).hexdigest()


def package(spdx, name, version, file_name=None, data=None, purpose=None, licence="NOASSERTION",
            supplier=SUPPLIER, **fields):
    entry = {"name": name, "SPDXID": spdx, "versionInfo": version, "supplier": supplier,
             "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
             "licenseConcluded": "NOASSERTION", "licenseDeclared": licence,
             "copyrightText": "NOASSERTION"}
    if file_name:
        entry["packageFileName"] = file_name
    if data is not None:
        entry["checksums"] = [{"algorithm": "SHA256", "checksumValue": sha256(data)}]
    if purpose:
        entry["primaryPackagePurpose"] = purpose
    entry.update(fields)
    return entry


def library_package(fact):
    version = fact["package_version"]
    # One Debian package may provide several libraries (emscripten does).
    return package(
        spdx_id("Library", f"{fact['package']}-{version}-{fact['library']}"), fact["package"],
        version,
        purpose="LIBRARY", licence=fact["licence"], supplier="Organization: Debian",
        sourceInfo=(f"{fact['library']}, from Debian's source package "
                    f"{fact['source_package']} {fact['source_version']}"),
        externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                       "referenceLocator": f"pkg:deb/debian/{fact['package']}@"
                                           + version.replace("+", "%2B")}])


def npm_package(fact):
    """An npm package with the checksum that its lockfile pins: the
    integrity's SHA-512 of the package's tarball, in hex as SPDX has it."""
    algorithm, digest = fact["integrity"].split("-", 1)
    name, version = fact["package"], fact["version"]
    return package(
        spdx_id("Npm", f"{name}-{version}"), name, version, purpose="LIBRARY",
        licence=fact["licence"], supplier="NOASSERTION",
        checksums=[{"algorithm": algorithm.upper(),
                    "checksumValue": base64.b64decode(digest).hex()}],
        sourceInfo=f"{name} {version}, from the npm registry as package-lock.json pins it",
        externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                       "referenceLocator": f"pkg:npm/{name.replace('@', '%40')}@{version}"}])


def source_package(path, data, version, commit):
    files = reuse_files(path)
    licences = sorted({licence for file in files for licence in file["licenseInfoInFiles"]
                       if licence not in ("NONE", "NOASSERTION")})
    entry = package(
        spdx_id("Artifact", path.name), "deltatempo", version, path.name, data, "SOURCE",
        " AND ".join(licences) or "NOASSERTION", filesAnalyzed=True,
        packageVerificationCode={"packageVerificationCodeValue": verification_code(files)},
        licenseInfoFromFiles=licences, hasFiles=[file["SPDXID"] for file in files],
        sourceInfo=f"git commit {commit}")
    return entry, files


def document(folder, builds, version, commit, epoch):
    packages, files, relationships = [], [], []
    source_id = None
    holders = {}  # (build, program path) -> the artifacts that hold that program
    paths = sorted(path for path in folder.iterdir() if path.is_file()
                   and not path.name.startswith("SHA256SUMS") and not path.name.endswith(".spdx.json"))
    for path in paths:
        artifact = artifact_of(path.name)
        data = path.read_bytes()
        if artifact.purpose == "SOURCE":
            entry, files = source_package(path, data, version, commit)
            source_id = entry["SPDXID"]
            packages.append(entry)
            continue
        found = third_party(builds / artifact.build, version) if artifact.build else {}
        shipped = found.get("npm_packages", [])
        entry = package(spdx_id("Artifact", path.name), path.name, version, path.name, data,
                        artifact.purpose, declared_licence(found.get("libraries", []) + shipped))
        packages.append(entry)
        relationships.append((entry["SPDXID"], "GENERATED_FROM", None))
        for fact in shipped:
            packages.append(npm_package(fact))
            relationships.append((entry["SPDXID"], "CONTAINS", packages[-1]["SPDXID"]))
        if artifact.program:
            holders.setdefault((artifact.build, Path(artifact.program).name), []).append(
                (path, entry, artifact.program))

    # Each program once, read from the first artifact that it can be read
    # from (an .msi's cabinet is not; its .zip holds the same build's); every
    # other that can be read must hold the same bytes.
    for (build, program), holding in holders.items():
        held = [(path, member_bytes(path, member)) for path, _, member in holding]
        program_data = next(data for _, data in held if data is not None)
        differing = [path.name for path, data in held if data not in (None, program_data)]
        if differing:
            sys.exit(f"sbom.py: the {build} build's {program} in {', '.join(differing)} is not "
                     f"the one in {holding[0][0].name}")
        libraries = static_libraries(builds / build, version)
        program_id = spdx_id("Program", f"{build}-{program}")
        packages.append(package(program_id, f"deltatempo ({build} build)", version,
                                program, program_data, "APPLICATION",
                                declared_licence(libraries)))
        for _, entry, _ in holding:
            relationships.append((entry["SPDXID"], "CONTAINS", program_id))
        for fact in libraries:
            library = library_package(fact)
            if all(library["SPDXID"] != known["SPDXID"] for known in packages):
                packages.append(library)
            relationships.append((program_id, "STATIC_LINK", library["SPDXID"]))

    relations = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                  "relatedSpdxElement": entry["SPDXID"]}
                 for entry in packages if entry["SPDXID"].startswith("SPDXRef-Artifact-")]
    relations += [{"spdxElementId": element, "relationshipType": kind,
                   "relatedSpdxElement": related or source_id}
                  for element, kind, related in dict.fromkeys(relationships)]
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"deltatempo-{version}",
        "documentNamespace": "https://spdx.org/spdxdocs/deltatempo-{}-{}".format(
            version, uuid.uuid5(uuid.NAMESPACE_URL, f"deltatempo/{commit}")),
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "creators": ["Tool: deltatempo packaging/sbom.py", SUPPLIER],
        },
        "packages": packages,
        "files": files,
        "relationships": relations,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--builds", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--commit", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("folder", type=Path)
    arguments = parser.parse_args()
    sbom = document(arguments.folder, arguments.builds.resolve(), arguments.version,
                    arguments.commit, arguments.epoch)
    output = arguments.folder / f"deltatempo-{arguments.version}.spdx.json"
    output.write_text(json.dumps(sbom, indent=2, sort_keys=False) + "\n")


if __name__ == "__main__":
    main()
