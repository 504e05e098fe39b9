#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The README's fenced blocks, as its text has them, each claimed by a row
of ROWS that says how it is checked: run here, read and run by another
test, or not runnable here, and why.

    readme.py check          every block claimed by one row and every row's
                             block there; the blocks and prose that state
                             bytes agree with tests/program_texts.py; the
                             first command comes before the first table;
                             and the rows that cannot run here, listed
    readme.py source CLONE   the check, then the rows that need only the
                             source, in CLONE: a fresh clone in a folder of
                             its own in the newcomer's home, which is HOME
    readme.py release DIST   the rows that need a release, on the signed
                             release in DIST, in a fresh HOME of the
                             newcomer's (so gpg's keyring is new and empty):
                             the archive's in a folder with the archive
                             copied in, the others in a copy of DIST
    readme.py site CLONE     the site's rows, in CLONE, on a machine that has
                             the site's packages; nothing runs them yet, as
                             the README's site build is to come, nor says
                             where: this machine or a clean one

    readme.py home           a fresh folder in the newcomer's home, owned by
                             it, for a clone (the account made if missing)

A block runs as it is written: copied into a script, run whole by
`bash -e`, so that an `export` holds for the lines after it and a line
that fails stops it; the one change that a row may make is an address
in place of https://RELEASE-URL (tests/release/apt_repository.py's, its
server's on the loopback). A block
without sudo runs as a newcomer: a user who is not root, with only HOME,
PATH and USER set. A block with sudo runs as root, as sudo would run its
lines, with a `sudo` on PATH that runs its command as it is: a newcomer
cannot become root without a sudo set up for the test's user, and the
lines without sudo among them (a tar, verify.sh) run as root the same.
"""

import importlib.util
import os
import pwd
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request
from dataclasses import dataclass
from pathlib import Path

TESTS = Path(__file__).resolve().parent.parent
ROOT = TESTS.parent
README = ROOT / "README.md"
sys.path.insert(0, str(TESTS))
from program_texts import (FIRST_PROMPT, PAUSE_TEXT, RESULT_LABEL,  # noqa: E402
                           SECOND_PROMPT, TYPICAL_INPUT, TYPICAL_OUTPUT)

NEWCOMER = "newcomer"
NEWCOMER_PATH = "/usr/local/bin:/usr/bin:/bin"
# sudo's own PATH for root (Debian's secure_path), after the stand-in sudo.
ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
PLACEHOLDER_URL = "https://RELEASE-URL"
SITE_ADDRESS = "http://localhost:8000/"
ARCHIVE = "deltatempo-1.0.0-linux-x86_64.tar.gz"


@dataclass
class Block:
    heading: str
    position: int  # 1 for the first block under its heading
    language: str
    text: str
    offset: int  # in the README, where the block begins


def blocks(text=None):
    """The README's fenced blocks, with the heading that each stands under;
    an indented one (in a list item) without its indentation."""
    text = README.read_text(encoding="utf-8") if text is None else text
    found, counts = [], {}
    fence = re.compile(r"^( *)```(\w*)\n(.*?)^\1```$", re.MULTILINE | re.DOTALL)
    headings = [(m.start(), m.group(0)) for m in re.finditer(r"^#+ .*$", text, re.MULTILINE)]
    for match in fence.finditer(text):
        heading = max((h for h in headings if h[0] < match.start()), default=(0, None))[1]
        counts[heading] = counts.get(heading, 0) + 1
        indent = len(match.group(1))
        lines = [line[indent:] for line in match.group(3).splitlines(keepends=True)]
        found.append(Block(heading, counts[heading], match.group(2), "".join(lines), match.start()))
    return found


def by_place(found=None):
    """The blocks by where they stand: (heading, position)."""
    return {(block.heading, block.position): block for block in (blocks() if found is None else found)}


# What a run must give: Exact, the whole stream, the parts one after the
# other; Lines, each part somewhere in it, in order, each from a line's
# start (among a build's lines). A part is bytes or, made in the run's
# folder by the newcomer, a function of the run's context.


@dataclass
class Exact:
    parts: tuple


@dataclass
class Lines:
    parts: tuple


@dataclass
class Run:
    """Run in PLACE (source, release, site), in the folder FOLDER of it,
    with STDIN; STDOUT and STDERR what they must give, STATUS the exit
    status, FILES what it leaves, under HOME or (./) the folder."""
    place: str
    folder: str
    root: bool = False
    stdin: bytes = b""
    stdout: object = None
    stderr: object = None
    status: int = 0
    files: tuple = ()
    stated: bool = False  # the prose after it states STDOUT and STATUS


@dataclass
class RunBy:
    """Read from the README and run by the test TEST, which must read
    these blocks."""
    test: str


@dataclass
class CannotRun:
    why: str


@dataclass
class Shows:
    """A block that shows what a run on a terminal looks like."""
    text: bytes


@dataclass
class Packages:
    """An apt-get line that names exactly the packages of GROUP."""
    group: str
    place: str = "site"


@dataclass
class Serves:
    """The site's build, then its server: the page's index.html at
    SITE_ADDRESS, then stopped."""
    place: str = "site"
    folder: str = "clone"
    root: bool = False


@dataclass
class Row:
    heading: str
    position: int
    check: object
    name: str = ""


def man_page(language):
    """The English or Italian page's title, name and synopsis as man shows
    them from the build's page (the rest may hyphenate otherwise, as a page
    outside a man/LANG folder hyphenates in English)."""
    def page(context):
        found = sorted(Path(context["folder"], "build/default").glob(
            "deltatempo.1" if language == "en" else f"{language}/**/deltatempo.1"))
        assert found, f"no {language} manual page in build/default"
        options = [] if language == "en" else ["-L", language]
        shown = context["as_user"](["man", *options, "-l", str(found[0])]).stdout
        return b"\n\n".join(shown.split(b"\n\n")[:3])
    return page


def fingerprint(context):
    """The release's key's fingerprint, as gpg --show-keys prints it."""
    listing = context["as_user"](["gpg", "--with-colons", "--show-keys",
                                  "deltatempo-archive-keyring.asc"]).stdout.decode()
    return f"      {re.search(r'^fpr:+([0-9A-F]+):', listing, re.MULTILINE).group(1)}\n".encode()


def sums_ok(context):
    """sha256sum -c's line for each file that SHA256SUMS names."""
    names = [line.split(maxsplit=1)[1].lstrip("*")
             for line in Path(context["folder"], "SHA256SUMS").read_text().splitlines()]
    return "".join(f"{name}: OK\n" for name in names).encode()


TYPICAL_LINES = [line.encode() for line in TYPICAL_INPUT.decode().splitlines()]
# The terminal's dialogue: each prompt followed by the typed line, echoed.
TYPICAL_DIALOGUE = b"\n".join(line.rstrip() for line in (
    FIRST_PROMPT + TYPICAL_LINES[0], SECOND_PROMPT + TYPICAL_LINES[1],
    RESULT_LABEL + b"6300", PAUSE_TEXT)) + b"\n"
INSTALLED = ("~/.local/bin/deltatempo", "~/.local/share/man/man1/deltatempo.1",
             "~/.local/share/man/it/man1/deltatempo.1",
             "~/.local/share/applications/deltatempo.desktop",
             "~/.local/share/doc/deltatempo/README.md", "~/.local/share/doc/deltatempo/LICENSE",
             "~/.local/share/doc/deltatempo/THIRD-PARTY-NOTICES.txt")
# What a user types at apt-get's question, if it asks one.
ENTER = b"\n"
RPM = RunBy("tests/release/rpm_packages.py")
APT = RunBy("tests/release/apt_repository.py")
RPM_SECTION = "### Fedora, openSUSE and other rpm-based distributions"

ROWS = [
    Row("# deltatempo", 1, Shows(TYPICAL_DIALOGUE), "the dialogue shown"),
    Row("# deltatempo", 2, Run("source", "clone", stdin=TYPICAL_INPUT,
                               stdout=Lines((TYPICAL_OUTPUT,))), "the two commands"),
    Row("### What a build needs", 1, Run("source", "clone", root=True, stdin=ENTER),
        "the packages of a build"),
    Row("### A run in a script", 1, Run("source", "clone", stdout=Exact((TYPICAL_OUTPUT,)),
                                        stated=True), "a run in a script"),
    Row("### Installing into a prefix", 1,
        Run("source", "clone", stdout=Lines((man_page("en"), man_page("it"))), files=INSTALLED),
        "the install and its manual pages"),
    Row("### On other systems", 1, Run("source", "clone", stdin=TYPICAL_INPUT,
                                       stdout=Lines((TYPICAL_OUTPUT,))), "a plain CMake build"),
    Row("### On other systems", 2, CannotRun(
        "Homebrew is not on Debian; tests/source/homebrew.sh runs the formula's install and "
        "test blocks under a shim of its own")),
    Row("### Debian and Ubuntu, from the APT repository", 1, APT),
    Row("### Debian and Ubuntu, from the APT repository", 2, APT),
    Row("### Debian package", 1, APT),
    Row(RPM_SECTION, 1, RPM),
    Row(RPM_SECTION, 2, RPM),
    Row(RPM_SECTION, 3, RPM),
    Row("### Windows, with winget or Scoop", 1, CannotRun(
        "Scoop runs under Windows' PowerShell, which Wine lacks, and downloads from the "
        "release's address")),
    Row("### Windows, with winget or Scoop", 2, CannotRun(
        "winget is a Windows app (App Installer) that Wine does not run; "
        "tests/windows/manifests.py checks the manifests that it reads")),
    Row("### Any Linux, from the archives", 1,
        Run("release", "archive", stdin=TYPICAL_INPUT, stdout=Exact((TYPICAL_OUTPUT,)),
            files=("./deltatempo-1.0.0-linux-x86_64/bin/deltatempo", *INSTALLED[:3])),
        "the archive, run and unpacked into ~/.local"),
    Row("### Building the site", 1, Packages("site"), "the site's packages"),
    Row("### Building the site", 2, Serves(), "the site built and served"),
    Row("### As a command under node", 1, Run("site", "clone", stdin=TYPICAL_INPUT,
                                              stdout=Exact((TYPICAL_OUTPUT,))),
        "the page's module under node"),
    Row("## Checking a download", 1,
        Run("release", "release", stdout=Lines((fingerprint, sums_ok)),
            stderr=Lines((b'gpg: Good signature from "',))), "the download checked"),
    Row("### Rebuilding it yourself", 1,
        Run("release", "release", root=True, stdin=ENTER,
            stdout=Lines((b"verify: every file that was rebuilt is reproduced\n",))),
        "the release rebuilt"),
]


def claimed(rows=ROWS, found=None):
    """Each row with its block; fails on a block that no row claims, or
    two claim, and on a row whose block is gone."""
    found = blocks() if found is None else found
    placed = by_place(found)
    problems = []
    for block in found:
        owners = [row for row in rows if (row.heading, row.position) == (block.heading, block.position)]
        if len(owners) != 1:
            problems.append(f"{len(owners)} rows claim block {block.position} under "
                            f"{block.heading!r}:\n{block.text}")
    for row in rows:
        if (row.heading, row.position) not in placed:
            problems.append(f"row {row.name or type(row.check).__name__}: no block {row.position} "
                            f"under {row.heading!r}")
    if problems:
        raise SystemExit("README: " + "\n".join(problems))
    return [(row, placed[row.heading, row.position]) for row in rows]


def has_sudo(block):
    return any(shlex.split(line, comments=True)[:1] == ["sudo"] for line in block.text.splitlines())


def stated_run(text, block):
    """What the prose right after BLOCK says that it writes and its exit
    status: "writes `A`, CR LF, `B`, CR LF, and exits 0."."""
    after = text[text.index(block.text, block.offset) + len(block.text):]
    paragraph = after.split("```", 1)[1].strip().split("\n\n")[0].replace("\n", " ")
    match = re.match(r"writes (.*), and exits (\d+)\.", paragraph)
    if not match:
        raise SystemExit(f"README: no \"writes ..., and exits N.\" after {block.heading!r}: {paragraph}")
    parts = re.findall(r"`([^`]*)`|(CR LF)", match.group(1))
    return b"".join(code.encode() if code else b"\r\n" for code, _ in parts), int(match.group(2))


def check():
    """The README's text on its own; prints the rows that cannot run here."""
    text = README.read_text(encoding="utf-8")
    rows = claimed()
    problems = []
    first_sh = min(block.offset for block in blocks(text) if block.language == "sh")
    first_table = text.find("\n|---|")
    if not 0 <= first_sh < first_table:
        problems.append("the first command does not come before the first table")
    for row, block in rows:
        runs_as_root = isinstance(row.check, Run) and row.check.root
        if isinstance(row.check, Run) and runs_as_root != has_sudo(block):
            problems.append(f"{row.name}: runs as {'root' if runs_as_root else 'the newcomer'}, "
                            f"but its block has {'no ' if not has_sudo(block) else ''}sudo")
        if isinstance(row.check, Shows) and block.text.encode() != row.check.text:
            problems.append(f"{row.name}: the README shows\n{block.text}but the program's texts give\n"
                            f"{row.check.text.decode()}")
        if isinstance(row.check, Run) and row.check.stated:
            stated = stated_run(text, block)
            expected = (b"".join(row.check.stdout.parts), row.check.status)
            if stated != expected:
                problems.append(f"{row.name}: the README says it writes {stated[0]!r} and exits "
                                f"{stated[1]}, but it writes {expected[0]!r} and exits {expected[1]}")
    # Each test that runs blocks reads exactly the blocks of its rows.
    for test in sorted({row.check.test for row, _ in rows if isinstance(row.check, RunBy)}):
        found = importlib.util.spec_from_file_location(Path(test).stem, ROOT / test)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        read = [words(block) for row, block in rows if row.check == RunBy(test)]
        if module.readme_blocks() != read:
            problems.append(f"{test} reads {module.readme_blocks()}, not the rows' blocks {read}")
    if problems:
        raise SystemExit("README: " + "\n".join(problems))
    print("README: every block is claimed; those that cannot run here:")
    for row, block in rows:
        if isinstance(row.check, CannotRun):
            print(f"  {block.heading} #{block.position} ({block.text.splitlines()[0]}): "
                  f"{row.check.why}")


def words(block):
    """Each command of BLOCK as its words, without comments."""
    return [shlex.split(line, comments=True) for line in block.text.splitlines() if line.strip()]


def newcomer():
    """The newcomer's account, made if it is missing, and a fresh folder in
    its home for HOME."""
    try:
        account = pwd.getpwnam(NEWCOMER)
    except KeyError:
        subprocess.run(["useradd", "--create-home", "--shell", "/bin/bash", NEWCOMER], check=True)
        account = pwd.getpwnam(NEWCOMER)
    home = Path(tempfile.mkdtemp(prefix="readme.", dir=account.pw_dir))
    os.chown(home, account.pw_uid, account.pw_gid)
    return home


def environment(root, home, script_folder):
    if root:
        return ["env", "-i", "HOME=/root", f"PATH={script_folder}/sudo:{ROOT_PATH}", "USER=root"]
    return ["runuser", "-u", NEWCOMER, "--", "env", "-i", f"HOME={home}",
            f"PATH={NEWCOMER_PATH}", f"USER={NEWCOMER}"]


def script_of(name, block, folder, address=None):
    """The block in a script of its own, readable by the newcomer, with
    ADDRESS, where given, in place of https://RELEASE-URL."""
    if PLACEHOLDER_URL in block.text and address is None:
        raise SystemExit(f"{name}: its block needs {PLACEHOLDER_URL} and the row gives none")
    path = Path(folder, re.sub(r"\W+", "-", name) + ".sh")
    path.write_text(block.text.replace(PLACEHOLDER_URL, (address or "").rstrip("/")))
    path.chmod(0o644)
    return path


def sudo_shim(folder):
    """FOLDER/sudo/sudo, the stand-in for sudo that environment() puts
    first on root's PATH."""
    (folder / "sudo").mkdir(exist_ok=True)
    shim = folder / "sudo/sudo"
    shim.write_text("#!/bin/sh\n# As root: runs its command as it is.\nexec \"$@\"\n")
    shim.chmod(0o755)


def matches(expected, got, context):
    if expected is None:
        return True
    parts = [part(context) if callable(part) else part for part in expected.parts]
    if isinstance(expected, Exact):
        return got == b"".join(parts)
    at = 0
    for part in parts:
        found = got.find(part, at)
        while found > 0 and got[found - 1:found] != b"\n":
            found = got.find(part, found + 1)
        if found < 0:
            return False
        at = found + len(part)
    return True


def run_rows(place, folders, home):
    """Runs the rows of PLACE in the README's order, each in its folder of
    FOLDERS; prints each row's time and result; fails if any failed."""
    scripts = Path(tempfile.mkdtemp(prefix="readme-scripts."))
    sudo_shim(scripts)
    scripts.chmod(0o755)
    failed = []
    try:
        for row, block in sorted(((r, b) for r, b in claimed() if getattr(r.check, "place", None) == place),
                                 key=lambda pair: pair[1].offset):
            start = time.monotonic()
            problem = run_row(row, block, folders, home, scripts)
            seconds = time.monotonic() - start
            print(f"== README: {row.name}: {'FAILED' if problem else 'passed'} ({seconds:.0f} s)",
                  flush=True)
            if problem:
                print(problem, flush=True)
                failed.append(row.name)
    finally:
        shutil.rmtree(scripts)
    if failed:
        raise SystemExit(f"README: {len(failed)} row(s) failed: {', '.join(failed)}")


def run_row(row, block, folders, home, scripts):
    """None if ROW's block gives what the row says, else what it gave."""
    check = row.check
    if isinstance(check, Packages):
        return listed(block, check.group)
    folder = folders[check.folder]
    script = script_of(row.name, block, scripts)
    command = [*environment(check.root, home, scripts), "bash", "-e", str(script)]
    # The newcomer reads every part that a run gives: its own user, in its folder.
    context = {"folder": folder, "as_user": lambda words_: subprocess.run(
        [*environment(False, home, scripts), *words_], cwd=folder, capture_output=True,
        check=True)}
    if isinstance(check, Serves):
        return serve(command, folder)
    completed = subprocess.run(command, cwd=folder, input=check.stdin, capture_output=True)
    files = [path for path in check.files
             if not Path(str(home) + path[1:] if path.startswith("~") else Path(folder, path)).exists()]
    # What bash says of a line that failed where -e does not stop, as in a
    # $(...) among a command's words.
    bash_said = [line for line in completed.stderr.decode(errors="replace").splitlines()
                 if line.startswith(f"{script}: line ")]
    if (completed.returncode == check.status and matches(check.stdout, completed.stdout, context)
            and matches(check.stderr, completed.stderr, context) and not files and not bash_said):
        return None
    return (f"ran, as {'root' if check.root else NEWCOMER}, in {folder}:\n{block.text}"
            f"exit status {completed.returncode} (expected {check.status}); missing: {files}; "
            f"bash's own errors: {bash_said}\n"
            f"stdout:\n{completed.stdout.decode(errors='replace')[-3000:]}\n"
            f"stderr:\n{completed.stderr.decode(errors='replace')[-3000:]}")


def listed(block, group):
    """None if BLOCK is one `sudo apt-get install` of exactly GROUP's packages."""
    commands = words(block)
    named = commands[0][3:] if len(commands) == 1 and commands[0][:3] == ["sudo", "apt-get", "install"] else None
    listing = subprocess.run([ROOT / "packaging/debian_packages.sh", group], capture_output=True, text=True)
    if listing.returncode == 0 and named is not None and sorted(named) == sorted(listing.stdout.split()):
        return None
    return (f"the README's line is\n{block.text}but packaging/debian_packages.sh {group} gives "
            f"{listing.stdout.split()} {listing.stderr}")


def serve(command, folder):
    """The block run in the background until its server answers, then
    stopped: the page at SITE_ADDRESS must be the site's index.html."""
    try:
        urllib.request.urlopen(SITE_ADDRESS, timeout=5).close()
        return f"something else already serves {SITE_ADDRESS}"
    except OSError:
        pass
    server = subprocess.Popen(command, cwd=folder, start_new_session=True,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        while server.poll() is None:
            try:
                with urllib.request.urlopen(SITE_ADDRESS, timeout=5) as response:
                    page = response.read()
                break
            except OSError:
                time.sleep(1)
        else:
            return f"the block ended, exit status {server.returncode}:\n{server.stdout.read().decode()}"
        index = Path(folder, "build/web/site/index.html").read_bytes()
        return None if page == index else f"{SITE_ADDRESS} gives another page than index.html:\n{page[:500]}"
    finally:
        if server.poll() is None:
            os.killpg(server.pid, signal.SIGTERM)
        server.wait()


def main(arguments):
    if arguments == ["check"]:
        check()
        return
    if arguments == ["home"]:
        print(newcomer())
        return
    if len(arguments) != 2 or arguments[0] not in ("source", "release", "site"):
        raise SystemExit(__doc__)
    place, given = arguments[0], Path(arguments[1]).resolve()
    if place != "release":
        if place == "source":
            check()
        run_rows(place, {"clone": given}, given.parent)
        return
    home = newcomer()
    try:
        folders = {"archive": home / "archive", "release": home / "release"}
        folders["archive"].mkdir()
        shutil.copy(given / ARCHIVE, folders["archive"])
        shutil.copytree(given, folders["release"], symlinks=True)
        subprocess.run(["chown", "-R", "--reference", str(home), str(home)], check=True)
        run_rows(place, folders, home)
    finally:
        shutil.rmtree(home)


if __name__ == "__main__":
    main(sys.argv[1:])
