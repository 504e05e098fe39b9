# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The third-party libraries linked statically into a program, and the
notices that their licences ask its packages to carry.

The linker's map of the program names every library file that it took code
from; dpkg names the Debian package that provided each file, its source
package and version; that package's copyright file holds the notices.

    third_party.py --map PROGRAM.map --own DIR [--own DIR...]
                   --program NAME --version VERSION
                   [--json | --notices FILE [--windows]]

--own names the project's own trees, whose objects and archives are not
third-party. --json prints the facts, one object a library file; --notices
writes the notices file, with CRLF line ends and a byte-order mark for
Windows' Notepad under --windows.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import textwrap
import urllib.parse
from pathlib import Path

GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"
# Each library that a file belongs to, by the file's path: its name and its
# licence (SPDX). The first row that matches names it; a file that none
# matches stops the tool, so that a new library cannot go unnoticed.
LIBRARIES = [
    (r"/[^/]+-w64-mingw32/lib/[^/]+$", "mingw-w64 runtime", "ZPL-2.1"),
    (r"/(lib(c|m|mvec|pthread|dl|rt|c_nonshared)\.a|[Sr]?crt1\.o|crt[in]\.o)$",
     "GNU C Library (glibc)", "LGPL-2.1-or-later"),
    (r"/lib(std|sup)c\+\+\.a$", "GNU C++ Library (libstdc++)", GCC_RUNTIME),
    (r"/(libgcc(_eh)?\.a|crt(begin|end)[ST]?\.o|crtfastmath\.o)$",
     "GCC runtime library (libgcc)", GCC_RUNTIME),
]
WIDTH = 76
MAP_ARCHIVE_MEMBERS = "Archive member included to satisfy reference by file (symbol)"


def linked_files(map_text, own_trees):
    """The third-party files in a GNU ld map: archives that gave members
    and objects loaded whole (the start files), as absolute paths."""
    files = set()
    lines = map_text.splitlines()
    if MAP_ARCHIVE_MEMBERS in lines:
        for line in lines[lines.index(MAP_ARCHIVE_MEMBERS) + 1:]:
            if not line or line[0].isspace():
                continue
            member = re.match(r"(\S+)\([^()\s]+\)", line)
            if not member:
                break  # the next part of the map
            files.add(member.group(1))
    files.update(re.findall(r"^LOAD (\S+\.o)$", map_text, re.MULTILINE))
    files = {os.path.normpath(path) for path in files if os.path.isabs(path)}
    return sorted(path for path in files
                  if not any(Path(path).is_relative_to(tree) for tree in own_trees))


def library_of(path):
    for pattern, name, licence in LIBRARIES:
        if re.search(pattern, path):
            return name, licence
    sys.exit(f"third_party.py: {path} is linked into the program, but no library "
             "in third_party.py's table holds it")


def command(*arguments):
    return subprocess.run(arguments, capture_output=True, text=True, check=False,
                          env={**os.environ, "LC_ALL": "C.UTF-8"})


def debian_package(path):
    """The installed package that holds the file. Merged /usr means that the
    package may list it under /lib where the linker found it under /usr/lib,
    or the other way round."""
    candidates = [path, os.path.realpath(path)]
    candidates += [re.sub(r"^/usr/", "/", candidate) if candidate.startswith("/usr/")
                   else "/usr" + candidate for candidate in candidates]
    for candidate in candidates:
        search = command("dpkg", "-S", candidate)
        for line in search.stdout.splitlines():
            if search.returncode == 0 and not line.startswith("diversion by"):
                return line.split(": ", 1)[0].split(", ")[0]
    sys.exit(f"third_party.py: no installed Debian package holds {path}")


def facts(map_path, own_trees):
    found = []
    for path in linked_files(Path(map_path).read_text(), own_trees):
        library, licence = library_of(path)
        package = debian_package(path)
        query = command("dpkg-query", "-W",
                        "-f=${Version}\t${source:Package}\t${source:Version}", package)
        if query.returncode != 0:
            sys.exit(f"third_party.py: dpkg-query knows no {package}: {query.stderr}")
        version, source, source_version = query.stdout.split("\t")
        name = package.split(":")[0]  # without the architecture qualifier
        found.append({"library": library, "licence": licence, "file": path,
                      "package": name, "package_version": version,
                      "source_package": source, "source_version": source_version,
                      "copyright_file": f"/usr/share/doc/{name}/copyright"})
    return sorted(found, key=lambda fact: ([row[1] for row in LIBRARIES].index(fact["library"]),
                                           fact["file"]))


def paragraph(text, indent=""):
    return textwrap.fill(" ".join(text.split()), WIDTH, initial_indent=indent,
                         subsequent_indent=indent)


def heading(text, underline):
    return f"{text}\n{underline * len(text)}"


def lgpl_relinking(program, library, source, version):
    """What section 6 of the LGPL asks of a work linked statically with the
    library: a way to relink it with a changed library."""
    snapshot = (f"https://snapshot.debian.org/package/{source}/"
                f"{urllib.parse.quote(version, safe='')}/")
    return paragraph(
        f"Source: {program} links the {library} statically. The library's source is "
        f"Debian's source package {source}, version {version} (apt-get source "
        f"{source}={version}, or {snapshot}). {program}'s own source, with what builds "
        f"it, is in the same release of {program}, so that the program can be linked "
        "again with a changed library, as section 6 of the GNU Lesser General Public "
        "License, version 2.1, asks.")


def notices(found, program, version):
    title = f"Third-party notices for {program} {version}"
    parts = [heading(title, "="), paragraph(
        f"{program} itself is free software under the MIT licence. The program, "
        "as built, also holds code from the libraries below, linked into it "
        "statically. Each is listed with its licence, the Debian packages that "
        "provided it and their source packages, and the files that the linker took "
        "from them. The notices that the licences ask to reproduce follow, as the "
        "Debian copyright files of those packages give them.")]
    libraries = list(dict.fromkeys(fact["library"] for fact in found))
    for library in libraries:
        entries = [fact for fact in found if fact["library"] == library]
        lines = [heading(library, "-"), f"Licence: {entries[0]['licence']}"]
        packages = list(dict.fromkeys(
            (fact["package"], fact["package_version"], fact["source_package"],
             fact["source_version"]) for fact in entries))
        for package, package_version, source, source_version in packages:
            lines.append(textwrap.fill(f"Debian package: {package} {package_version}, from "
                                       f"the source package {source} {source_version}",
                                       WIDTH, subsequent_indent="  "))
        lines.append("Files:")
        lines += [f"  {fact['file']}" for fact in entries]
        if entries[0]["licence"].startswith("LGPL-"):
            lines.append(lgpl_relinking(program, library, packages[0][2], packages[0][3]))
        parts.append("\n".join(lines))
    texts = {}
    for fact in found:
        text = Path(fact["copyright_file"]).read_text(encoding="utf-8")
        texts.setdefault(text, []).append(fact["package"])
    for text, packages in texts.items():
        names = " and ".join(dict.fromkeys(packages))
        parts.append(heading(f"Debian copyright file of {names}", "=") + "\n\n"
                     + text.rstrip("\n"))
    return "\n\n".join(parts) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--map", required=True)
    parser.add_argument("--own", action="append", type=Path, default=[])
    parser.add_argument("--program", required=True)
    parser.add_argument("--version", required=True)
    output = parser.add_mutually_exclusive_group(required=True)
    output.add_argument("--json", action="store_true")
    output.add_argument("--notices", type=Path)
    parser.add_argument("--windows", action="store_true")
    arguments = parser.parse_args()
    found = facts(arguments.map, [tree.resolve() for tree in arguments.own])
    if arguments.json:
        json.dump({"program": arguments.program, "version": arguments.version,
                   "libraries": found}, sys.stdout, indent=2)
        print()
        return
    text = notices(found, arguments.program, arguments.version)
    if arguments.windows:
        data = "\ufeff".encode() + text.replace("\n", "\r\n").encode()
    else:
        data = text.encode()
    partial = arguments.notices.with_name(arguments.notices.name + ".part")
    partial.write_bytes(data)
    partial.replace(arguments.notices)


if __name__ == "__main__":
    main()
