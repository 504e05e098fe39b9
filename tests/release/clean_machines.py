#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""Installs and runs a release's artifacts on clean machines.

The machines are Debian 12 roots that mmdebstrap makes from Debian's
packages, and a fresh Wine prefix, each made once per run.

    clean_machines.py [--version VERSION] [--work FOLDER] [--mirror MIRROR]...
                      [--upgrade-code GUID] DIR

- amd64 .deb: in a minimal root (--variant=apt), apt-get installs it with
  its Depends, the typical run is exact, the manual pages are where dpkg -L
  says, and apt-get purge leaves none of its files.
- x86_64 tarball: in a root of the essential packages alone, which has no
  C++ runtime, its program runs the typical dialogue.
- arm64 .deb and aarch64 tarball: in an arm64 root that holds the .deb's
  Depends and nothing more, their programs run the typical dialogue under
  qemu-user, the .deb's with every library from that root.
- The tarballs' programs ask for no loader, so need no library at all.
- .msi and .zip: tests/windows/installer.py, and tests/end_to_end.py on the
  unzipped program, under Wine.
- web .zip: unzipped, served on the loopback, and a whole run typed into
  the page in headless Chromium (tests/release/web_page.py, under Debian's
  /usr/bin/python3, which has python3-selenium).

Runs as root. VERSION defaults to the one in DIR's file names; the roots'
apt sources to the host's (apt-config's sources.list and sources.list.d),
which --mirror replaces (passed on to mmdebstrap); FOLDER, which is kept,
to a temporary folder that is removed.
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
import time
import zipfile
from pathlib import Path

TESTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TESTS))
from program_texts import TYPICAL_INPUT, TYPICAL_OUTPUT  # noqa: E402

SUITE = "bookworm"
MERGED_USR_HOOKS = Path("/usr/share/mmdebstrap/hooks/merged-usr")
INSTALLER_CMAKE = TESTS.parent / "packaging/windows/installer.cmake"
# Debian's own interpreter: python3-selenium loads only there.
DEBIAN_PYTHON = Path("/usr/bin/python3")
ARTIFACTS = ("deltatempo_{v}_amd64.deb", "deltatempo_{v}_arm64.deb",
             "deltatempo-{v}-linux-x86_64.tar.gz", "deltatempo-{v}-linux-aarch64.tar.gz",
             "deltatempo-{v}-win32.msi", "deltatempo-{v}-win32.zip", "deltatempo-{v}-web.zip")
# Each tool, as a command or a file, and the Debian package that has it.
TOOLS = (("mmdebstrap", "mmdebstrap"), (str(MERGED_USR_HOOKS), "mmdebstrap"),
         ("qemu-aarch64", "qemu-user"), ("wine", "wine"), ("wineserver", "wine"),
         ("wineboot", "wine"),
         ("/usr/lib/wine/wine", "wine32 (after dpkg --add-architecture i386)"),
         ("msiinfo", "msitools"), ("dpkg-deb", "dpkg"), ("apt-config", "apt"),
         ("readelf", "binutils"), ("tar", "tar"), ("chroot", "coreutils"),
         (str(DEBIAN_PYTHON), "python3"), ("chromium", "chromium"),
         ("chromedriver", "chromium-driver"))
CHROOT_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive"}
# Wine's menu builder would copy the Start menu into the desktop's own.
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "winemenubuilder.exe=d"}
MANUAL_PAGE = re.compile(r"/usr/share/man/(?:(\w+)/)?man1/deltatempo\.1(\.gz)?")
MANUAL_HEADINGS = {"en": b".SH NAME", "it": b".SH NOME"}
TIMEOUT_SECONDS = 600


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def run(command, data=None, env=None, timeout=TIMEOUT_SECONDS):
    """Runs with no terminal and, unless `data` is given, no input."""
    stdin = subprocess.DEVNULL if data is None else None
    return subprocess.run([str(part) for part in command], input=data, stdin=stdin,
                          capture_output=True, env=env, timeout=timeout, check=False)


def tail(data, lines=30):
    return "\n".join(data.decode("utf-8", "replace").splitlines()[-lines:])


def must(command, what, **options):
    completed = run(command, **options)
    expect(completed.returncode == 0, f"{what} exited {completed.returncode}:\n"
           + tail(completed.stdout + completed.stderr))
    return completed.stdout.decode("utf-8", "replace")


def expect_typical_run(command, where):
    completed = run(command, data=TYPICAL_INPUT, env={})
    got = (completed.returncode, completed.stdout, completed.stderr)
    expect(got == (0, TYPICAL_OUTPUT, b""),
           f"typical run {where}: expected {(0, TYPICAL_OUTPUT, b'')!r}, got {got!r}")


def in_root(root, path):
    return root / path.lstrip("/")


def depends(deb):
    """The Depends packages, first alternatives, without versions or qualifiers."""
    field = must(["dpkg-deb", "-f", deb, "Depends"], f"dpkg-deb -f {deb.name}")
    names = [re.sub(r"\([^)]*\)|\[[^]]*\]", "", part.split("|")[0]).split(":")[0].strip()
             for part in field.split(",")]
    return [name for name in names if name]


def unpack_tarball(tarball, root, top):
    """Unpacks into ROOT/opt; returns the program's path inside the root."""
    listing = must(["tar", "-tzf", tarball], f"tar -t {tarball.name}").splitlines()
    others = sorted({name.split("/")[0] for name in listing} - {top})
    expect(not others, f"{tarball.name} has top entries other than {top}/: {others}")
    opt = in_root(root, "/opt")
    opt.mkdir(exist_ok=True)
    must(["tar", "-xzf", tarball, "-C", opt], f"tar -x {tarball.name}")
    program = f"/opt/{top}/bin/deltatempo"
    expect(in_root(root, program).is_file(), f"{tarball.name} has no {top}/bin/deltatempo")
    return program


def expect_no_interpreter(program, name):
    # readelf's headings in English, whatever the builder's language.
    headers = must(["readelf", "--program-headers", "--wide", program], f"readelf {name}",
                   env={**os.environ, "LC_ALL": "C"})
    expect("Requesting program interpreter" not in headers,
           f"{name} asks for a program interpreter: it needs libraries at run time")


class Release:
    def __init__(self, arguments, work):
        self.folder = arguments.dir
        self.version = arguments.version
        self.mirrors = arguments.mirror or host_apt_sources()
        self.upgrade_code = arguments.upgrade_code
        self.work = work
        self.machines = {}
        self.wine_prefix = self.work / "wine-prefix"

    def artifact(self, template):
        path = self.folder / template.format(v=self.version)
        expect(path.is_file(), f"{path} is missing")
        return path

    def machine(self, name):
        """A root, or the Wine prefix's environment, made on first use; a
        failure to make it stands for the whole run."""
        if name not in self.machines:
            started = time.monotonic()
            try:
                made, how = self.make_wine() if name == "wine" else self.make_root(name)
                print(f"  made the {name} machine ({how}) in {time.monotonic() - started:.1f} s",
                      flush=True)
            except CheckFailed as failure:
                made = failure
            self.machines[name] = made
        if isinstance(self.machines[name], CheckFailed):
            raise self.machines[name]
        return self.machines[name]

    def make_root(self, name):
        if name == "apt":
            # The package lists stay, so that apt-get install needs no update.
            options = ["--variant=apt", "--skip=cleanup/apt/lists"]
        elif name == "essential":
            options = ["--variant=essential"]
        else:
            # Unpacked, never run: no emulation is needed. The merged /usr of
            # a Debian 12 system puts every library where the loader looks.
            packages = depends(self.artifact("deltatempo_{v}_arm64.deb"))
            options = ["--variant=extract", "--architectures=arm64",
                       "--include=" + ",".join(packages), f"--hook-dir={MERGED_USR_HOOKS}"]
        root = self.work / "machines" / name
        shutil.rmtree(root, ignore_errors=True)
        root.parent.mkdir(parents=True, exist_ok=True)
        completed = run(["mmdebstrap", "--mode=root", *options, SUITE, root, *self.mirrors])
        log = self.work / f"{name}.mmdebstrap.log"
        log.write_bytes(completed.stdout + completed.stderr)
        how = "mmdebstrap " + " ".join(options)
        expect(completed.returncode == 0,
               f"{how} exited {completed.returncode} (log: {log}):\n" + tail(completed.stderr))
        return root, how

    def make_wine(self):
        shutil.rmtree(self.wine_prefix, ignore_errors=True)
        must([TESTS / "windows/wine_server.sh", "start"], "wine_server.sh start",
             env=self.wine_env())
        return self.wine_env(), "wineboot, wineserver"

    def wine_env(self):
        return dict(os.environ, WINEPREFIX=str(self.wine_prefix), **WINE_ENV)

    def stop_wine(self):
        if "wine" in self.machines:
            run([TESTS / "windows/wine_server.sh", "stop"], env=self.wine_env())


def check_amd64_deb(release):
    deb = release.artifact("deltatempo_{v}_amd64.deb")
    root = release.machine("apt")
    shutil.copy(deb, root / "tmp")
    chroot = ["chroot", root]
    apt_get = [*chroot, "apt-get", "--yes", "--quiet", "-o", "Dpkg::Use-Pty=0"]
    must([*apt_get, "install", f"/tmp/{deb.name}"], "apt-get install", env=CHROOT_ENV)
    for package in ["deltatempo", *depends(deb)]:
        status = run([*chroot, "dpkg-query", "--show", "--showformat=${db:Status-Abbrev}",
                      package], env=CHROOT_ENV).stdout
        expect(status == b"ii ", f"{package} is not installed after apt-get install: {status!r}")

    listed = must([*chroot, "dpkg", "--listfiles", "deltatempo"], "dpkg -L",
                  env=CHROOT_ENV).splitlines()
    expect("/usr/bin/deltatempo" in listed, "dpkg -L lists no /usr/bin/deltatempo")
    expect_typical_run([shutil.which("chroot"), root, "/usr/bin/deltatempo"], "in the apt root")
    pages = {}
    for path in listed:
        match = MANUAL_PAGE.fullmatch(path)
        if match:
            pages[match.group(1) or "en"] = path
    expect(set(pages) == set(MANUAL_HEADINGS),
           f"dpkg -L lists manual pages in {sorted(pages)}: {sorted(pages.values())}")
    for language, path in pages.items():
        file = in_root(root, path)
        expect(file.is_file(), f"{path}, which dpkg -L lists, is not there")
        text = file.read_bytes()
        expect(MANUAL_HEADINGS[language] in (gzip.decompress(text) if path.endswith(".gz")
                                             else text), f"{path} is not the manual page")

    must([*apt_get, "purge", "deltatempo"], "apt-get purge", env=CHROOT_ENV)
    # A folder that another package lists is shared, and stays.
    shared = set()
    for other in in_root(root, "/var/lib/dpkg/info").glob("*.list"):
        shared.update(other.read_text(encoding="utf-8", errors="replace").splitlines())
    left = [path for path in listed
            if os.path.lexists(in_root(root, path)) and path not in shared]
    expect(not left, f"apt-get purge leaves behind {left}")


def check_x86_64_tarball(release):
    tarball = release.artifact("deltatempo-{v}-linux-x86_64.tar.gz")
    root = release.machine("essential")
    runtime = [str(Path(folder, "libstdc++.so.6")) for folder, _, files in os.walk(root)
               if "libstdc++.so.6" in files]
    expect(not runtime, f"the essential root has a C++ runtime: {runtime}")
    program = unpack_tarball(tarball, root, f"deltatempo-{release.version}-linux-x86_64")
    expect_typical_run([shutil.which("chroot"), root, program], "in the essential root")
    expect_no_interpreter(in_root(root, program), tarball.name)


def loaded_outside(root, program):
    """What the loader takes from outside ROOT. qemu-user's -L prefers the
    root but falls back to the host's own file, and a host with arm64
    libraries installed would hide a root that lacks one."""
    listing = must(["qemu-aarch64", "-L", root, "-E", "LD_TRACE_LOADED_OBJECTS=1",
                    in_root(root, program)], "the loader's list of libraries")
    outside = []
    for line in listing.splitlines():
        path = line.split("=>")[-1].split("(")[0].strip()
        if path.startswith("/"):
            resolved = os.path.realpath(in_root(root, path))
            if not (os.path.exists(resolved) and resolved.startswith(f"{root}/")):
                outside.append(path)
        elif "=>" in line:
            outside.append(line.strip())
    return outside


def check_arm64_deb(release):
    deb = release.artifact("deltatempo_{v}_arm64.deb")
    root = release.machine("arm64")
    must(["dpkg-deb", "--extract", deb, root], f"dpkg-deb -x {deb.name}")
    program = "/usr/bin/deltatempo"
    outside = loaded_outside(root, program)
    expect(not outside, f"the arm64 root, made of {deb.name}'s Depends, lacks {outside}")
    expect_typical_run([shutil.which("qemu-aarch64"), "-L", root, in_root(root, program)],
                       "in the arm64 root")


def check_aarch64_tarball(release):
    tarball = release.artifact("deltatempo-{v}-linux-aarch64.tar.gz")
    root = release.machine("arm64")
    program = unpack_tarball(tarball, root, f"deltatempo-{release.version}-linux-aarch64")
    expect_typical_run([shutil.which("qemu-aarch64"), "-L", root, in_root(root, program)],
                       "in the arm64 root")
    # The root's libraries, or the host's that qemu-user falls back to,
    # would hide a program that needs them.
    expect_no_interpreter(in_root(root, program), tarball.name)


def check_msi(release):
    msi = release.artifact("deltatempo-{v}-win32.msi")
    env = release.machine("wine")
    # The installed shortcut and Programs and Features must show the icon
    # that the package itself carries.
    icon = Path(env["WINEPREFIX"]).parent / "deltatempo.ico"
    icon.write_bytes(subprocess.run(["msiinfo", "extract", msi, "Icon.deltatempo.ico"],
                                    capture_output=True, check=True).stdout)
    must([sys.executable, TESTS / "windows/installer.py", shutil.which("wine"), msi,
          release.version, release.upgrade_code, icon], "tests/windows/installer.py", env=env)


def unzip_one_folder(release, archive, top, names):
    """Unzips into a fresh folder; returns the one top folder, which must
    hold each of `names`."""
    folder = release.work / top
    shutil.rmtree(folder, ignore_errors=True)
    with zipfile.ZipFile(archive) as zip_file:
        zip_file.extractall(folder)
    expect(sorted(path.name for path in folder.iterdir()) == [top],
           f"{archive.name} has top entries other than {top}/")
    for name in names:
        expect((folder / top / name).is_file(), f"{archive.name} has no {top}/{name}")
    return folder / top


def check_zip(release):
    archive = release.artifact("deltatempo-{v}-win32.zip")
    env = release.machine("wine")
    top = unzip_one_folder(release, archive, f"deltatempo-{release.version}-win32",
                           ("deltatempo.exe", "README.txt", "LICENSE.txt"))
    must([sys.executable, TESTS / "end_to_end.py", "--interpreter-pause", shutil.which("wine"),
          top / "deltatempo.exe"], "tests/end_to_end.py", env=env)


def check_web_zip(release):
    archive = release.artifact("deltatempo-{v}-web.zip")
    site = unzip_one_folder(release, archive, f"deltatempo-{release.version}-web",
                            ("index.html", "deltatempo.wasm", "THIRD-PARTY-NOTICES.txt"))
    must([DEBIAN_PYTHON, TESTS / "release/web_page.py", site], "tests/release/web_page.py")


CHECKS = (
    ("amd64 .deb: apt-get install pulls in its Depends, typical run, manual pages, "
     "purge leaves nothing (minimal root)", check_amd64_deb),
    ("x86_64 tarball: typical run in the essential root (no C++ runtime), no loader",
     check_x86_64_tarball),
    ("arm64 .deb: typical run under qemu-user, every library from the root of its Depends",
     check_arm64_deb),
    ("aarch64 tarball: typical run under qemu-user in the arm64 root, no loader",
     check_aarch64_tarball),
    (".msi: install, run, uninstall under Wine (tests/windows/installer.py)", check_msi),
    (".zip: the end-to-end table under Wine, unzipped (tests/end_to_end.py)", check_zip),
    ("web .zip: unzipped, served on the loopback, a whole run typed in headless Chromium "
     "(tests/release/web_page.py)", check_web_zip),
)


def host_apt_sources():
    """The files that the host's apt reads its sources from."""
    shell = subprocess.run(["apt-config", "shell", "LIST", "Dir::Etc::sourcelist/f",
                            "PARTS", "Dir::Etc::sourceparts/d"],
                           capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in shlex.split(shell))
    files = [Path(values["LIST"])] if "LIST" in values else []
    if "PARTS" in values:
        parts = Path(values["PARTS"])
        files += sorted([*parts.glob("*.list"), *parts.glob("*.sources")])
    files = [str(file) for file in files if file.is_file() and file.stat().st_size > 0]
    if not files:
        sys.exit("clean_machines.py: the host's apt has no sources; give --mirror")
    return files


def release_version(folder):
    versions = set()
    for template in ARTIFACTS:
        pattern = "(.+)".join(map(re.escape, template.split("{v}")))
        for path in folder.iterdir():
            match = re.fullmatch(pattern, path.name)
            if match:
                versions.add(match.group(1))
    if len(versions) != 1:
        sys.exit(f"clean_machines.py: cannot tell the version from the names in {folder} "
                 f"(found {sorted(versions)}); give --version")
    return versions.pop()


def fixed_upgrade_code():
    match = re.search(r"set\(DELTATEMPO_UPGRADE_CODE ([0-9A-Fa-f-]{36})\)",
                      INSTALLER_CMAKE.read_text())
    if not match:
        sys.exit(f"clean_machines.py: no UpgradeCode in {INSTALLER_CMAKE}; give --upgrade-code")
    return match.group(1)


def missing_tools(tools):
    return [f"{tool} (Debian package {package})" for tool, package in tools
            if not (Path(tool).exists() if tool.startswith("/") else shutil.which(tool))]


def chroot_arguments(parser):
    """The options of a test that makes clean machines."""
    parser.add_argument("--work", type=Path, help="where the roots go (kept)")
    parser.add_argument("--mirror", action="append",
                        help="an apt source for mmdebstrap (default: the host's)")


def require_root_and(tools, program):
    """Stops PROGRAM unless it can make chroots with TOOLS here."""
    if os.geteuid() != 0:
        sys.exit(f"{program}: run as root: it makes and enters chroots")
    missing = missing_tools(tools)
    if missing:
        sys.exit(f"{program}: missing " + ", ".join(missing))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir", type=Path, help="the release folder")
    parser.add_argument("--version", help="the release's version (default: from DIR's files)")
    chroot_arguments(parser)
    parser.add_argument("--upgrade-code", help="the .msi's UpgradeCode (default: "
                        "packaging/windows/installer.cmake's)")
    arguments = parser.parse_args()
    require_root_and(TOOLS, "clean_machines.py")
    arguments.dir = arguments.dir.resolve()
    arguments.version = arguments.version or release_version(arguments.dir)
    arguments.upgrade_code = arguments.upgrade_code or fixed_upgrade_code()

    started = time.monotonic()
    work = arguments.work.resolve() if arguments.work else Path(
        tempfile.mkdtemp(prefix="deltatempo-clean-machines."))
    work.mkdir(parents=True, exist_ok=True)
    release = Release(arguments, work)
    print(f"clean machines for deltatempo {arguments.version} in {arguments.dir}, "
          f"roots in {work}", flush=True)
    try:
        failed = run_checks(CHECKS, release)
    finally:
        release.stop_wine()
        if not arguments.work:
            shutil.rmtree(work, ignore_errors=True)
    report(failed, len(CHECKS), started)
    return 1 if failed else 0


def run_checks(checks, subject):
    """Runs each check on `subject`, one line for each; returns how many failed."""
    failed = 0
    for name, check in checks:
        check_started = time.monotonic()
        try:
            check(subject)
        except (CheckFailed, OSError, subprocess.SubprocessError, zipfile.BadZipFile) as error:
            failed += 1
            print(f"FAILED: {name}: {error}", flush=True)
        else:
            print(f"passed: {name} ({time.monotonic() - check_started:.1f} s)", flush=True)
    return failed


def report(failed, count, started):
    summary = f"{failed} of {count} checks failed" if failed else f"all {count} checks passed"
    print(f"{summary} in {time.monotonic() - started:.1f} s", flush=True)


if __name__ == "__main__":
    sys.exit(main())
