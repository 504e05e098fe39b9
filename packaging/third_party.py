# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The third-party libraries linked statically into a program, and the
notices that their licences ask its packages to carry.

The linker's map of the program names every library file that it took code
from; dpkg names the Debian package that provided each file, its source
package and version; that package's copyright file holds the notices. For
the WebAssembly build, wasm-ld's trace takes the map's place, and the npm
packages that its site ships are added, from the lockfile that installed
them and their own licence files.

    third_party.py (--map PROGRAM.map | --trace PROGRAM.trace)
                   --own DIR [--own DIR...] --program NAME --version VERSION
                   [--npm-lock package-lock.json --node-modules DIR]
                   [--all-notices] [--json | --notices FILE [--windows]]

--own names the project's own trees, whose objects and archives are not
third-party. --json prints the facts, one object a library file (and one
an npm package); --notices writes the notices file, with CRLF line ends and
a byte-order mark for Windows' Notepad under --windows. A file whose
notice cannot be found (no dpkg, as on most systems but Debian's; no
package or no row here for it) stops the tool under --all-notices, as
the packed builds ask; else it is named, with why, in a warning and in
the notices, which still give all that was found.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import textwrap
import urllib.parse
from pathlib import Path

GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"
EMSCRIPTEN_LIBRARIES = "^/usr/share/emscripten/cache/sysroot/lib/wasm32-emscripten/"


class DebianParagraph:
    """The files paragraph of a package's Debian copyright file that gives
    a library's licence and notice, by its Files: pattern."""

    def __init__(self, files):
        self.files = files


# Each library that a file belongs to, by the file's path: its name and its
# licence (SPDX), or, for emscripten's, the paragraph of its Debian
# copyright file (the Files: line) that gives the licence and the notice.
# The first row that matches names it; a file that none matches stops the
# tool, so that a new library cannot go unnoticed.
LIBRARIES = [
    (r"/[^/]+-w64-mingw32/lib/[^/]+$", "mingw-w64 runtime", "ZPL-2.1"),
    (r"/(lib(c|m|mvec|pthread|dl|rt|c_nonshared)\.a|[Sr]?crt1\.o|crt[in]\.o)$",
     "GNU C Library (glibc)", "LGPL-2.1-or-later"),
    (r"/lib(std|sup)c\+\+\.a$", "GNU C++ Library (libstdc++)", GCC_RUNTIME),
    (r"/(libgcc(_eh)?\.a|crt(begin|end)[ST]?\.o|crtfastmath\.o)$",
     "GCC runtime library (libgcc)", GCC_RUNTIME),
    (EMSCRIPTEN_LIBRARIES + r"libc\+\+(-[\w-]+)?\.a$", "LLVM C++ Library (libc++)",
     DebianParagraph("system/lib/libcxx/*")),
    (EMSCRIPTEN_LIBRARIES + r"libc\+\+abi(-[\w-]+)?\.a$", "LLVM C++ ABI Library (libc++abi)",
     DebianParagraph("system/lib/libcxxabi/*")),
    (EMSCRIPTEN_LIBRARIES + r"libc(-[\w-]+)?\.a$", "emscripten's C library (musl)",
     DebianParagraph("system/lib/libc/musl/*")),
    (EMSCRIPTEN_LIBRARIES + r"libcompiler_rt(-[\w-]+)?\.a$",
     "LLVM compiler runtime (compiler-rt)", DebianParagraph("system/lib/compiler-rt/*")),
    (EMSCRIPTEN_LIBRARIES + r"lib(emmalloc|noexit|stubs)(-[\w-]+)?\.a$",
     "emscripten's own system libraries", DebianParagraph("*")),
]
# Debian's licence names, as its copyright files give them, in SPDX's words.
DEBIAN_LICENCES = {
    "Expat": "MIT",
    "Expat or NCSA~Mozilla": "MIT OR NCSA",
    "Apache-2.0 with LLVM exception": "Apache-2.0 WITH LLVM-exception",
}
WIDTH = 76
# GNU ld writes this heading in the builder's language, so the build links
# in the C locale; an archive member that the map names elsewhere (where a
# section of it was placed or discarded) but not under it stops the tool.
MAP_ARCHIVE_MEMBERS = "Archive member included to satisfy reference by file (symbol)"
ARCHIVE_MEMBER = re.compile(r"(\S+\.a)\([^()\s]+\)")
# The partitions of the program's own code that GCC's link-time optimiser
# writes to temporary files, which the map lists as loaded objects.
LTO_PARTITION = re.compile(r"\.ltrans\d*\.ltrans\.o$")

all_notices = False
unfound = []


def stop_or_warn(why, consequence):
    """Stops, saying why, under --all-notices; else warns, with what the
    notices do about it."""
    if all_notices:
        sys.exit(f"third_party.py: {why}")
    print(f"third_party.py: warning: {why}{consequence}", file=sys.stderr)


def notice_not_found(path, why):
    """Under --all-notices, stops; else names the file, with why, in a
    warning now and in the notices."""
    stop_or_warn(why, f"; the notices name {path} without its notice")
    unfound.append((path, why))


def linked_files(map_file):
    """The files in a GNU ld map: archives that gave members and objects
    loaded whole (the start files)."""
    map_text = map_file.read_text(encoding="utf-8", errors="replace")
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
    unlisted = set(ARCHIVE_MEMBER.findall(map_text)) - files
    if unlisted:
        names = ", ".join(sorted({os.path.basename(archive) for archive in unlisted}))
        stop_or_warn(f"{map_file} names members of {names}, but not under the heading "
                     f"\"{MAP_ARCHIVE_MEMBERS}\", so the notices would leave out their "
                     "libraries. GNU ld translates that heading: link in the C locale "
                     "(LC_ALL=C); other linkers write other maps.",
                     " The archives are taken whole.")
        files.update(unlisted)
    files.update(path for path in re.findall(r"^LOAD (\S+\.o)$", map_text, re.MULTILINE)
                 if not LTO_PARTITION.search(path))
    return files


def traced_files(trace_file):
    """The files in wasm-ld's --trace: one a line, an archive's member as
    ARCHIVE(MEMBER). A module always takes members of emscripten's system
    libraries, so a trace without one is not the trace of its link."""
    lines = trace_file.read_text(encoding="utf-8").splitlines()
    if not any(ARCHIVE_MEMBER.match(line) for line in lines):
        sys.exit(f"third_party.py: {trace_file} names no archive member, so it is not "
                 "wasm-ld's --trace of a module's link")
    return {re.sub(r"\([^()]*\)$", "", line) for line in lines if line}


def third_party_only(files, own_trees):
    """The absolute paths that lie in none of the project's own trees."""
    files = {os.path.normpath(path) for path in files if os.path.isabs(path)}
    return sorted(path for path in files
                  if not any(Path(path).is_relative_to(tree) for tree in own_trees))


def library_of(path):
    for pattern, name, licence in LIBRARIES:
        if re.search(pattern, path):
            return name, licence
    return None


def command(*arguments):
    return subprocess.run(arguments, capture_output=True, text=True, check=False,
                          env={**os.environ, "LC_ALL": "C.UTF-8"})


def merged_usr_names(path):
    """The names under which a package may list the file: merged /usr means
    that it may list it under /lib where the linker found it under /usr/lib,
    or the other way round."""
    names = [path, os.path.realpath(path)]
    return names + [re.sub(r"^/usr/", "/", name) if name.startswith("/usr/") else "/usr" + name
                    for name in names]


def debian_packages(paths):
    """The installed package that holds each file, from one search of dpkg's
    records (each search reads them all), which fails for the names that no
    package lists; None for a file that none holds."""
    if not paths:
        return {}
    names = {path: merged_usr_names(path) for path in paths}
    search = command("dpkg", "-S", *sorted({name for each in names.values() for name in each}))
    holders = {}
    for line in search.stdout.splitlines():
        if not line.startswith("diversion by"):
            packages, _, name = line.partition(": ")
            holders.setdefault(name, packages.split(", ")[0])
    packages = {}
    for path, candidates in names.items():
        held = [holders[name] for name in candidates if name in holders]
        packages[path] = held[0] if held else None
    return packages


def copyright_paragraphs(copyright_file):
    """A machine-readable Debian copyright file's paragraphs: the files
    paragraphs by their Files: line, and the stand-alone licences by name."""
    files, licences = {}, {}
    for block in Path(copyright_file).read_text(encoding="utf-8").split("\n\n"):
        block = block.strip("\n")
        fields = re.match(r"Files:\n?((?:[ \t]*\S.*\n)*?)(?=\S)", block + "\n")
        if fields:
            for pattern in fields.group(1).split():
                files[pattern] = block
        elif block.startswith("License:"):
            licences[block.splitlines()[0].split(":", 1)[1].strip()] = block
    return files, licences


def debian_paragraph(fact):
    paragraph = copyright_paragraphs(fact["copyright_file"])[0].get(fact["copyright_paragraph"])
    if paragraph is None:
        sys.exit(f"third_party.py: {fact['copyright_file']} has no "
                 f"Files: {fact['copyright_paragraph']}")
    return paragraph


def paragraph_licence(paragraph):
    """The first line of a paragraph's License: field, the licence's name."""
    return re.search(r"^License: *(.+)$", paragraph, re.MULTILINE).group(1).strip()


def spdx_of_debian_licence(name, where):
    if name not in DEBIAN_LICENCES:
        sys.exit(f"third_party.py: {where} gives the licence {name!r}, which "
                 "third_party.py's table cannot name in SPDX's words")
    return DEBIAN_LICENCES[name]


def known_paths(paths):
    """The files that a row of LIBRARIES names and, where dpkg is, a
    Debian package holds, each with its library and package."""
    if shutil.which("dpkg") is None or shutil.which("dpkg-query") is None:
        for path in paths:
            notice_not_found(path, f"dpkg is not installed, so no Debian package names "
                             f"the notice of {path}")
        return []
    known = []
    for path, package in debian_packages(paths).items():
        library = library_of(path)
        if library is None:
            notice_not_found(path, f"{path} is linked into the program, but no library in "
                             "third_party.py's table holds it")
        elif package is None:
            notice_not_found(path, f"no installed Debian package holds {path}")
        else:
            known.append((path, *library, package))
    return known


def facts(linked, own_trees):
    found = []
    for path, library, licence, package in known_paths(third_party_only(linked, own_trees)):
        query = command("dpkg-query", "-W",
                        "-f=${Version}\t${source:Package}\t${source:Version}", package)
        if query.returncode != 0:
            notice_not_found(path, f"dpkg-query knows no {package}: {query.stderr.strip()}")
            continue
        version, source, source_version = query.stdout.split("\t")
        name = package.split(":")[0]  # without the architecture qualifier
        fact = {"library": library, "licence": licence, "file": path,
                "package": name, "package_version": version,
                "source_package": source, "source_version": source_version,
                "copyright_file": f"/usr/share/doc/{name}/copyright"}
        if isinstance(licence, DebianParagraph):
            fact["copyright_paragraph"] = licence.files
            fact["licence"] = spdx_of_debian_licence(
                paragraph_licence(debian_paragraph(fact)), fact["copyright_file"])
        found.append(fact)
    return sorted(found, key=lambda fact: ([row[1] for row in LIBRARIES].index(fact["library"]),
                                           fact["file"]))


def npm_packages(lockfile, node_modules):
    """The packages that package-lock.json pins (not those for development
    alone), each checked against what npm installed from it."""
    found = []
    pinned = json.loads(Path(lockfile).read_text(encoding="utf-8"))["packages"]
    for key, entry in sorted(pinned.items()):
        if not key or entry.get("dev"):
            continue
        name = key.rsplit("node_modules/", 1)[1]
        folder = Path(node_modules, name)
        installed = json.loads((folder / "package.json").read_text(encoding="utf-8"))["version"]
        if installed != entry["version"]:
            sys.exit(f"third_party.py: {folder} is {name} {installed}, but {lockfile} pins "
                     f"{entry['version']}")
        licence_files = sorted(folder.glob("LICEN[CS]E*"))
        if not licence_files:
            sys.exit(f"third_party.py: {folder} has no licence file")
        found.append({"package": name, "version": entry["version"], "licence": entry["license"],
                      "integrity": entry["integrity"], "licence_file": str(licence_files[0])})
    return found


def debian_copyright_text(facts_of_file):
    """What a Debian copyright file gives for its libraries: the whole file,
    or for one whose libraries each have a paragraph, those paragraphs and
    the licences that they name."""
    copyright_file = facts_of_file[0]["copyright_file"]
    if "copyright_paragraph" not in facts_of_file[0]:
        return Path(copyright_file).read_text(encoding="utf-8").rstrip("\n")
    chosen = [debian_paragraph(fact) for fact in facts_of_file]
    licences = copyright_paragraphs(copyright_file)[1]
    for files_paragraph in list(chosen):
        for name in re.split(r" or | and | with ", paragraph_licence(files_paragraph)):
            if name in licences:
                chosen.append(licences[name])
    return "\n\n".join(dict.fromkeys(chosen))


def npm_notices(packages):
    parts = [heading("npm packages", "="), paragraph(
        "The web page also ships these npm packages, as its package-lock.json pins "
        "them, each with its own licence file.")]
    for package in packages:
        parts.append(heading(f"{package['package']} {package['version']}", "-") + "\n"
                     + f"Licence: {package['licence']}\nIntegrity: {package['integrity']}\n\n"
                     + Path(package["licence_file"]).read_text(encoding="utf-8").rstrip("\n"))
    return parts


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


def notices(found, program, version, npm=()):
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
    by_file = {}
    for fact in found:
        by_file.setdefault(fact["copyright_file"], []).append(fact)
    texts = {}
    for facts_of_file in by_file.values():
        texts.setdefault(debian_copyright_text(facts_of_file), []).extend(
            fact["package"] for fact in facts_of_file)
    for text, names in texts.items():
        names = " and ".join(dict.fromkeys(names))
        parts.append(heading(f"Debian copyright file of {names}", "=") + "\n\n" + text)
    if npm:
        parts += npm_notices(npm)
    if unfound:
        parts.append(unfound_notices())
    return "\n\n".join(parts) + "\n"


def unfound_notices():
    return "\n\n".join([heading("Files whose notices were not found", "="), paragraph(
        "The build could not find the notices of these files, which the linker took "
        "code from. Their licences may ask that their notices go with the program: "
        "add them before you pass the program on."),
        "\n".join(paragraph(f"{path}: {why}.", "  ") for path, why in unfound)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    linked = parser.add_mutually_exclusive_group(required=True)
    linked.add_argument("--map", type=Path)
    linked.add_argument("--trace", type=Path)
    parser.add_argument("--npm-lock", type=Path)
    parser.add_argument("--node-modules", type=Path)
    parser.add_argument("--own", action="append", type=Path, default=[])
    parser.add_argument("--program", required=True)
    parser.add_argument("--version", required=True)
    output = parser.add_mutually_exclusive_group(required=True)
    output.add_argument("--json", action="store_true")
    output.add_argument("--notices", type=Path)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--all-notices", action="store_true")
    arguments = parser.parse_args()
    global all_notices
    all_notices = arguments.all_notices
    if arguments.map:
        linked = linked_files(arguments.map)
    else:
        linked = traced_files(arguments.trace)
    found = facts(linked, [tree.resolve() for tree in arguments.own])
    packages = []
    if arguments.npm_lock:
        packages = npm_packages(arguments.npm_lock, arguments.node_modules)
    if arguments.json:
        json.dump({"program": arguments.program, "version": arguments.version,
                   "libraries": found, "npm_packages": packages}, sys.stdout, indent=2)
        print()
        return
    text = notices(found, arguments.program, arguments.version, packages)
    if arguments.windows:
        data = "\ufeff".encode() + text.replace("\n", "\r\n").encode()
    else:
        data = text.encode()
    partial = arguments.notices.with_name(arguments.notices.name + ".part")
    partial.write_bytes(data)
    partial.replace(arguments.notices)


if __name__ == "__main__":
    main()
