#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The amd64 .deb and the release's APT repository as apt and dpkg use
them, on clean Debian 12 roots that mmdebstrap makes.

    apt_repository.py --previous FOLDER [--key KEY] [--work FOLDER]
                      [--mirror MIRROR]... DIR

FOLDER holds the previous version's amd64 .deb (and .ddeb): the same
source built with a lower version, the stand-in for the release before. A
repository of it is made with packaging/apt_repository.sh, signed with
KEY, the key in GNUPGHOME that signed DIR's repository; without KEY, with
a throwaway key of the test's own. Repositories are served over HTTP from
the loopback, at one address, as a publisher's folder is.

- piuparts, on a root that has the previous version's repository among
  its sources: DIR's .deb installs and purges; the previous version
  installs from the repository, upgrades to the .deb, and purges.
- With KEY, the repository of DIR: a root adds it as the README tells a
  user (its keyring and .sources, whose URIs is the loopback's), with no
  trusted=yes: apt-get update verifies it, apt-get install brings the
  previous version, which runs the typical dialogue; once the repository
  holds DIR's version, apt-get upgrade installs it, which runs the
  dialogue; apt-get purge leaves no file behind.
- The README's own commands, read from its text and run as written but
  for the server's address in place of https://RELEASE-URL, as readme.py
  runs a block with sudo, on roots with curl and nothing of the release:
  with KEY, its commands that add the repository and install, on a copy
  of DIR whose .sources names the server, as a release published there
  has it: apt-get update verifies it with no complaint, deltatempo
  installs, DIR's version, and runs the typical dialogue; its commands that
  purge it and remove the repository's files leave no file behind. Its
  install of the .deb, from a folder that holds DIR's .deb: DIR's version
  installed, which runs the dialogue.
- With KEY, bad repositories: DIR's with its Packages files altered after
  signing, and DIR's packages signed by another key. On a root that has
  added the repository, apt-get update fails, naming the repository, and
  apt-get install finds no deltatempo.

Runs as root. The roots' apt sources default to the host's.
"""

import argparse
import functools
import gzip
import http.server
import lzma
import os
import re
import shutil
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "readme"))
import readme  # noqa: E402
from clean_machines import (CHROOT_ENV, SUITE, CheckFailed, chroot_arguments,  # noqa: E402
                            expect, expect_typical_run, host_apt_sources, must, report,
                            require_root_and, run, run_checks, tail)

ROOT = Path(__file__).resolve().parent.parent.parent
MAKE_REPOSITORY = ROOT / "packaging/apt_repository.sh"
KEYRING = "deltatempo-archive-keyring.asc"
SOURCES = "deltatempo.sources"
# Where the README tells a user to put the two files.
INSTALLED_KEYRING = f"/etc/apt/keyrings/{KEYRING}"
INSTALLED_SOURCES = f"/etc/apt/sources.list.d/{SOURCES}"
README_REPOSITORY = "### Debian and Ubuntu, from the APT repository"
README_DEB = "### Debian package"
# The README's blocks that the checks run: the repository added and the
# package installed, both purged, the .deb installed.
README_BLOCKS = ((README_REPOSITORY, 1), (README_REPOSITORY, 2), (README_DEB, 1))
# In a root, where a README block's script and sudo's stand-in go, and the
# folder that it runs from: root's home, where the user has the .deb.
README_SCRIPTS = "/tmp/readme"
README_FOLDER = "/root"
AMD64_PACKAGES = "dists/stable/main/binary-amd64/Packages"
# apt's own state, which changes with any apt-get run: not the package's.
APT_STATE = ("var/lib/apt", "var/cache/apt", "var/lib/dpkg", "var/log", "var/cache/debconf",
             "var/cache/ldconfig", "tmp")
CHROOT = shutil.which("chroot") or "/usr/sbin/chroot"
TOOLS = (("mmdebstrap", "mmdebstrap"), ("piuparts", "piuparts"),
         ("apt-ftparchive", "apt-utils"), ("gpg", "gpg"), ("dpkg-deb", "dpkg"),
         ("chroot", "coreutils"), ("xz", "xz-utils"))


class Server:
    """One HTTP address on the loopback whose folder can be swapped, as a
    publisher replaces what a published folder holds."""

    def __init__(self):
        self.folder = None
        handler = functools.partial(QuietHandler, self)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def serve(self, folder):
        self.folder = folder

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, server, *args, **kwargs):
        super().__init__(*args, directory=str(server.folder), **kwargs)

    def send_head(self):
        # A publisher's upload gives each file the time it was uploaded; here
        # a folder made earlier takes the place of one made later.
        del self.headers["If-Modified-Since"]
        return super().send_head()

    def log_message(self, *args):
        pass


class Keys:
    """The key that signs the repositories, and another one, each in a
    keyring of the test's own where the caller gave none."""

    def __init__(self, work, release_key):
        self.homes = {}
        self.release = release_key or self.throwaway(work / "gnupg-release", "release")
        if release_key:
            self.homes[release_key] = os.environ.get("GNUPGHOME", "")
        self.other = self.throwaway(work / "gnupg-other", "another")

    def throwaway(self, home, who):
        """A key made before the repositories' dates, at which they are
        signed, and valid a week from now."""
        shutil.rmtree(home, ignore_errors=True)
        home.mkdir(parents=True)
        home.chmod(0o700)
        env = dict(os.environ, GNUPGHOME=str(home))
        created = source_date_epoch() - 7 * 86400
        days = int(time.time() - created) // 86400 + 7
        must(["gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "",
              f"--faked-system-time={created}!", "--quick-generate-key",
              f"deltatempo {who} key <{who}@deltatempo.invalid>", "ed25519", "sign",
              f"{days}d"], f"gpg: the {who} key", env=env)
        listing = must(["gpg", "--batch", "--with-colons", "--list-keys"], "gpg --list-keys",
                       env=env)
        key = next(line.split(":")[9] for line in listing.splitlines()
                   if line.startswith("fpr:"))
        self.homes[key] = str(home)
        return key

    def env(self, key):
        env = dict(os.environ)
        if self.homes[key]:
            env["GNUPGHOME"] = self.homes[key]
        else:
            env.pop("GNUPGHOME", None)
        return env

    def stop_agents(self):
        for home in self.homes.values():
            run(["gpgconf", "--kill", "gpg-agent"], env=dict(os.environ, GNUPGHOME=home)
                if home else None)


class Machines:
    def __init__(self, arguments, work):
        self.work = work
        self.release = arguments.dir
        self.mirrors = arguments.mirror or host_apt_sources()
        self.keys = Keys(work, arguments.key)
        self.server = Server()
        self.base = None
        self.copies = 0
        self.deb = self.one(self.release, "deltatempo_*_amd64.deb")
        self.version = package_version(self.deb)
        self.previous = self.repository_of(arguments.previous, "previous", self.keys.release,
                                           days_before=1)
        self.previous_version = package_version(self.one(self.previous, "deltatempo_*_amd64.deb"))
        expect(dpkg_compare(self.previous_version, "lt", self.version),
               f"the previous version {self.previous_version} is not lower than {self.version}")

    @staticmethod
    def one(folder, pattern):
        found = sorted(folder.glob(pattern))
        expect(len(found) == 1, f"{folder} holds {len(found)} files {pattern}, not one")
        return found[0]

    def repository_of(self, packages, name, key, days_before=0):
        """A repository of the .debs in `packages`, signed with `key`, dated
        `days_before` the release."""
        folder = self.work / "repositories" / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for package in [*packages.glob("*.deb"), *packages.glob("*.ddeb")]:
            shutil.copy(package, folder)
        epoch = source_date_epoch() - days_before * 86400
        must([MAKE_REPOSITORY, folder, key, self.server.url], f"apt_repository.sh ({name})",
             env=dict(self.keys.env(key), SOURCE_DATE_EPOCH=str(epoch)))
        return folder

    def fresh_root(self, added=True):
        """A copy of a minimal Debian root; if ADDED, with the release's
        keyring and .sources added as a user adds them, the URIs on the
        loopback."""
        if self.base is None:
            self.base = self.make_base()
        self.copies += 1
        root = self.work / f"root-{self.copies}"
        shutil.rmtree(root, ignore_errors=True)
        must(["cp", "-a", self.base, root], "copying the clean root")
        if added:
            # The release's own two files where it has them.
            shipped = self.release if (self.release / SOURCES).is_file() else self.previous
            keyring = in_root(root, INSTALLED_KEYRING)
            keyring.parent.mkdir(parents=True, exist_ok=True)
            keyring.write_bytes((shipped / KEYRING).read_bytes())
            in_root(root, INSTALLED_SOURCES).write_text(self.loopback_sources(shipped))
        return root

    def loopback_sources(self, shipped):
        """SHIPPED's .sources with the server's address for its URIs."""
        sources = re.sub(r"(?m)^URIs: .*$", f"URIs: {self.server.url}",
                         (shipped / SOURCES).read_text())
        expect("trusted=" not in sources.lower(), f"{SOURCES} trusts without a signature")
        return sources

    def published(self):
        """A copy of the release folder as it is once published at the
        server's address: its .sources names that address."""
        folder = self.work / "repositories" / "published"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.release, folder, symlinks=True)
        (folder / SOURCES).write_text(self.loopback_sources(self.release))
        return folder

    def make_base(self):
        started = time.monotonic()
        base = self.work / "base"
        shutil.rmtree(base, ignore_errors=True)
        # The package lists stay, so that apt-get update fetches only what changed.
        must(["mmdebstrap", "--mode=root", "--variant=minbase", "--skip=cleanup/apt/lists",
              SUITE, base, *self.mirrors], "mmdebstrap --variant=minbase")
        # The names of Debian's mirror, for apt-get update.
        shutil.copy("/etc/resolv.conf", in_root(base, "/etc/resolv.conf"))
        print(f"  made the clean root (mmdebstrap --variant=minbase) in "
              f"{time.monotonic() - started:.1f} s", flush=True)
        return base


def source_date_epoch():
    return int(os.environ.get("SOURCE_DATE_EPOCH") or time.time())


def in_root(root, path):
    return root / path.lstrip("/")


def package_version(deb):
    return must(["dpkg-deb", "--field", deb, "Version"], f"dpkg-deb -f {deb.name}").strip()


def dpkg_compare(first, relation, second):
    return run(["dpkg", "--compare-versions", first, relation, second]).returncode == 0


def apt_get(root, *arguments):
    return run(["chroot", root, "apt-get", "--yes", "--quiet", "-o", "Dpkg::Use-Pty=0",
                *arguments], env=CHROOT_ENV)


def must_apt_get(root, *arguments):
    completed = apt_get(root, *arguments)
    output = (completed.stdout + completed.stderr).decode("utf-8", "replace")
    expect(completed.returncode == 0,
           f"apt-get {' '.join(arguments)} exited {completed.returncode}:\n{tail(output.encode())}")
    return output


def verified_update(root, server):
    """apt-get update, which must verify the repository with no warning."""
    expect_no_complaint(must_apt_get(root, "update"), server)


def expect_no_complaint(output, server):
    """apt-get's OUTPUT has no warning, error or notice of the repository."""
    complaints = [line for line in output.splitlines()
                  if line.startswith(("W:", "E:", "N:")) and server.url.rstrip("/") in line]
    expect(not complaints, "apt-get update complains of the repository:\n" + "\n".join(complaints))


def installed_version(root):
    completed = run(["chroot", root, "dpkg-query", "--show", "--showformat=${db:Status-Abbrev}"
                     "${Version}", "deltatempo"], env=CHROOT_ENV)
    return completed.stdout.decode().replace("ii ", "", 1) if completed.stdout.startswith(
        b"ii ") else None


def files_of(root):
    """Every path in the root but apt's and dpkg's own state."""
    paths = set()
    for folder, folders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        folders[:] = [name for name in folders
                      if os.path.normpath(os.path.join(relative, name)) not in APT_STATE]
        paths.update(os.path.normpath(os.path.join(relative, name)) for name in folders + files)
    return paths


def check_piuparts(machines):
    root = machines.fresh_root()
    tarball = machines.work / "piuparts-base.tar.gz"
    must(["tar", "-C", root, "-czf", tarball, "."], "tar of the clean root")
    machines.server.serve(machines.previous)
    log = machines.work / "piuparts.log"
    # The root's own sources, among them the previous version's repository;
    # the C locale, in which its log is read.
    env = {name: value for name, value in os.environ.items() if name != "LANGUAGE"}
    completed = run(["piuparts", "--keep-sources-list", f"--basetgz={tarball}",
                     f"--distribution={SUITE}", f"--log-file={log}", machines.deb],
                    env={**env, "LC_ALL": "C"})
    text = log.read_text(errors="replace") if log.exists() else ""
    expect(completed.returncode == 0, f"piuparts exited {completed.returncode} (log: {log}):\n"
           + "\n".join(text.splitlines()[-30:]))
    for passed in ("PASS: Installation and purging test.",
                   "PASS: Installation, upgrade and purging tests."):
        expect(passed in text, f"piuparts did not report \"{passed}\" (log: {log})")
    expect(f"Setting up deltatempo ({machines.previous_version})" in text,
           f"piuparts did not install {machines.previous_version} before the upgrade (log: {log})")


def check_install_upgrade_purge(machines):
    root = machines.fresh_root()
    before = files_of(root)
    server = machines.server
    server.serve(machines.previous)
    verified_update(root, server)
    must_apt_get(root, "install", "deltatempo")
    expect(installed_version(root) == machines.previous_version,
           f"apt-get install gave {installed_version(root)}, not {machines.previous_version}")
    expect_typical_run([CHROOT, root, "/usr/bin/deltatempo"], "installed from the repository")

    server.serve(machines.release)
    verified_update(root, server)
    must_apt_get(root, "upgrade")
    expect(installed_version(root) == machines.version,
           f"apt-get upgrade left {installed_version(root)}, not {machines.version}")
    expect_typical_run([CHROOT, root, "/usr/bin/deltatempo"], "upgraded from the repository")

    must_apt_get(root, "purge", "deltatempo")
    left = sorted(files_of(root) - before)
    expect(not left, f"apt-get purge leaves behind {left}")


def readme_blocks():
    """The README's blocks that the checks run, each command as its words."""
    found = readme.by_place()
    return [readme.words(found[place]) for place in README_BLOCKS if place in found]


def run_readme(root, heading, position, address=None):
    """The README's block POSITION under HEADING run in ROOT as readme.py
    runs a block with sudo (as root, sudo's stand-in first on PATH, bash
    -e), with ADDRESS in place of https://RELEASE-URL, from README_FOLDER;
    Enter pressed where apt-get asks. It must exit 0; gives its output."""
    block = readme.by_place().get((heading, position))
    expect(block is not None, f"the README has no block {position} under {heading!r}")
    scripts = in_root(root, README_SCRIPTS)
    scripts.mkdir(parents=True, exist_ok=True)
    readme.sudo_shim(scripts)
    script = readme.script_of(f"{heading.lstrip('# ')} {position}", block, scripts, address)
    completed = run([CHROOT, root, "env", "-C", README_FOLDER,
                     *readme.environment(True, None, README_SCRIPTS), "bash", "-e",
                     f"{README_SCRIPTS}/{script.name}"], data=readme.ENTER)
    output = (completed.stdout + completed.stderr).decode("utf-8", "replace")
    expect(completed.returncode == 0,
           f"the README's block {position} under {heading!r}, run"
           f"{f' with {address} for {readme.PLACEHOLDER_URL}' if address else ''}, exited "
           f"{completed.returncode}:\n{block.text}"
           f"{tail(output.encode())}")
    return output


def check_readme_repository(machines):
    root = machines.fresh_root(added=False)
    # As the README asks, where curl is missing, as it is from a minimal root.
    must_apt_get(root, "install", "curl")
    before = files_of(root)
    server = machines.server
    server.serve(machines.published())
    expect_no_complaint(run_readme(root, README_REPOSITORY, 1, server.url), server)
    expect(installed_version(root) == machines.version,
           f"the README's commands installed {installed_version(root)}, not {machines.version}")
    expect_typical_run([CHROOT, root, "/usr/bin/deltatempo"], "installed by the README")
    run_readme(root, README_REPOSITORY, 2)
    left = sorted(files_of(root) - before)
    expect(installed_version(root) is None,
           f"after the README's removal, {installed_version(root)} is still installed")
    expect(not left, f"the README's removal leaves behind {left}")


def check_readme_deb(machines):
    root = machines.fresh_root(added=False)
    shutil.copy(machines.deb, in_root(root, README_FOLDER))
    run_readme(root, README_DEB, 1)
    expect(installed_version(root) == machines.version,
           f"the README's command installed {installed_version(root)}, not {machines.version}")
    expect_typical_run([CHROOT, root, "/usr/bin/deltatempo"], "installed by the README")


def altered_repository(machines):
    """The release's repository, its Packages files altered after signing,
    all three alike, as one who serves a package of their own would."""
    folder = machines.work / "repositories" / "altered"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(machines.release, folder, symlinks=True)
    packages = folder / AMD64_PACKAGES
    text = packages.read_bytes()
    altered = text.replace(b"Description: ", b"Description: altered: ", 1)
    expect(altered != text, f"{AMD64_PACKAGES} has no Description to alter")
    packages.write_bytes(altered)
    packages.with_name("Packages.gz").write_bytes(gzip.compress(altered, mtime=0))
    packages.with_name("Packages.xz").write_bytes(lzma.compress(altered))
    return folder


def other_key_repository(machines):
    return machines.repository_of(machines.release, "other-key", machines.keys.other)


def check_bad_repositories(machines):
    cases = (
        ("its Packages files altered after signing", altered_repository),
        ("signed by another key", other_key_repository),
    )
    failures = []
    for name, make in cases:
        root = machines.fresh_root()
        machines.server.serve(make(machines))
        update = apt_get(root, "update")
        output = (update.stdout + update.stderr).decode("utf-8", "replace")
        errors = [line for line in output.splitlines()
                  if line.startswith("E:") and machines.server.url.rstrip("/") in line]
        install = apt_get(root, "install", "deltatempo")
        if update.returncode == 0 or not errors:
            failures.append(f"{name}: apt-get update exited {update.returncode} with no error "
                            f"that names the repository:\n{tail(output.encode(), 12)}")
        elif install.returncode == 0 or installed_version(root) is not None:
            failures.append(f"{name}: apt-get install deltatempo installed "
                            f"{installed_version(root)}")
        else:
            print(f"  refused, {name}: {errors[0]}", flush=True)
    expect(not failures, "\n".join(failures))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir", type=Path, help="the release folder")
    parser.add_argument("--previous", type=Path, required=True,
                        help="a folder with the previous version's amd64 .deb")
    parser.add_argument("--key", help="the key in GNUPGHOME that signed DIR's repository")
    chroot_arguments(parser)
    arguments = parser.parse_args()
    require_root_and(TOOLS, "apt_repository.py")
    arguments.dir = arguments.dir.resolve()
    arguments.previous = arguments.previous.resolve()
    has_repository = (arguments.dir / "dists").is_dir()
    if bool(arguments.key) != has_repository:
        sys.exit(f"apt_repository.py: {arguments.dir} "
                 f"{'has' if has_repository else 'has no'} repository, and --key is "
                 f"{'missing' if has_repository else 'given'}")

    checks = [("piuparts: the .deb installs and purges; the previous version installs from "
               "its repository, upgrades to the .deb and purges", check_piuparts),
              ("the README's install of the .deb, from its folder: installed, a typical run",
               check_readme_deb)]
    if has_repository:
        checks += [
            ("the repository, verified by its keyring: apt-get install of the previous "
             "version, apt-get upgrade to this one, a typical run of each, apt-get purge "
             "leaves nothing", check_install_upgrade_purge),
            ("the README's commands: the repository added, verified, deltatempo installed, a "
             "typical run; purged, the repository removed, nothing left", check_readme_repository),
            ("bad repositories refused: Packages altered, another key", check_bad_repositories),
        ]
    else:
        print("the release has no APT repository (unsigned, or no URL): only piuparts",
              flush=True)

    started = time.monotonic()
    work = arguments.work.resolve() if arguments.work else Path(
        tempfile.mkdtemp(prefix="deltatempo-apt."))
    work.mkdir(parents=True, exist_ok=True)
    machines = None
    try:
        machines = Machines(arguments, work)
        failed = run_checks(checks, machines)
    except CheckFailed as error:
        failed = len(checks)
        print(f"FAILED: setting up: {error}", flush=True)
    finally:
        if machines:
            machines.server.close()
            machines.keys.stop_agents()
        if not arguments.work:
            shutil.rmtree(work, ignore_errors=True)
    report(failed, len(checks), started)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
