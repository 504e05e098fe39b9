# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""A desktop's D-Bus session of a test's own, for the browsers (and any
other desktop program) that the test starts, which ends with the test,
with everything that was started in it.

    from desktop_session import desktop_session

    with desktop_session() as session:
        subprocess.run(command, env=session)
        reader = session.start(["orca"], stdout=subprocess.DEVNULL)

`desktop_session(parent=None, dbus_daemon="dbus-daemon")` makes a folder
of its own, `deltatempo-session-XXXXXXXX` in `parent` (by default the
temporary folder), mode 700, and starts `dbus-daemon --session` on a
socket there, `bus`. The bus has the standard configuration of a session,
so the services that a desktop activates on demand (the portals, the
accessibility bus) start in it when a program asks for them.

A desktop for a screen reader takes more, each a keyword argument:

    environment=None        the environment to start from, in place of
                            the caller's
    activation=False        a bus that starts no service on demand: only
                            what the caller starts runs on it
    screen="1280x1024x24"   a virtual X server (Xvfb) of that screen, on
                            a display that it chooses, as DISPLAY
    accessibility=True      the accessibility bus (at-spi), with the
                            variables that turn programs' accessibility on
    window_manager=True     openbox, which gives a new window the keyboard
    speech=FOLDER           speech-dispatcher with the configuration in
                            FOLDER, its logs there too, on a socket in the
                            session's folder, as SPEECHD_ADDRESS
    output=FILE             where those programs, and the bus, write

Once the session is yielded, the X server, the bus and speech-dispatcher
take connections; the accessibility bus and openbox start in their own
time.

What it yields, `session`, is a dict: the caller's environment (or
`environment`) with

    DBUS_SESSION_BUS_ADDRESS    the session's bus, so that neither GLib nor
                                libdbus autolaunches one (dbus-launch, of
                                dbus-x11, does that where no address is set)
    XDG_RUNTIME_DIR             the session's folder, where the document
                                portal mounts its file system (doc), and
                                not in XDG_CACHE_HOME, a browser's profile
    DELTATEMPO_DESKTOP_SESSION  the folder again: every process started in
                                the session inherits it, the services that
                                its bus activates too, and is known by it

to give a process as its environment, and DISPLAY and SPEECHD_ADDRESS
where it has those. `session.start(argv, **arguments)` starts a process
in it with subprocess.Popen (the same arguments, but `env`) and returns
the Popen; `session.output` is the `output` given.

When the block ends, however it ends, every process that runs with the
session's DELTATEMPO_DESKTOP_SESSION, or under one that does, or under
one that `start` started, gets SIGTERM, and SIGKILL if it still runs
after GRACE_SECONDS; what is mounted in the folder is unmounted, and the
folder removed. Nothing else is touched: not the caller's own session,
nor another test's.

As a command, the same around a command, whose exit status it gives:

    desktop_session.py [--dbus-daemon PROGRAM] -- COMMAND...

and, to fail if a process whose environment has VARIABLE=VALUE still
runs (and end it):

    desktop_session.py --none-left VARIABLE=VALUE
"""

import argparse
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MARKER = "DELTATEMPO_DESKTOP_SESSION"
GRACE_SECONDS = 10
POLL_SECONDS = 0.02
# What a desktop for a screen reader runs, and how long its speech may
# take to start.
ACCESSIBILITY_BUS = "/usr/libexec/at-spi-bus-launcher"
START_SECONDS = 45
# A session bus that starts no service on demand. dbus-daemon needs an
# address to listen on in its configuration, which --address overrides.
INACTIVE_BUS_CONFIGURATION = """<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{address}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
# What unmounts a FUSE file system of the user's own, the document
# portal's, or as root any.
UNMOUNT_COMMANDS = (["fusermount3", "-u", "-z"], ["fusermount", "-u", "-z"], ["umount", "-l"])


def process_table():
    """Each process's pid: its parent's pid, and whether it runs (an ended
    one that nobody has reaped yet is a zombie, Z), from /proc."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path("/proc", entry, "stat").read_text()
            except OSError:
                continue  # it ended while being read
            state, parent = stat[stat.rindex(")") + 2:].split()[:2]
            table[int(entry)] = (int(parent), state != "Z")
    return table


def still_running(processes, table):
    return [pid for pid in processes if pid in table and table[pid][1]]


def under(parents, table):
    """The processes that run under `parents`: their children, theirs, and so on."""
    found = []
    while parents:
        parents = [child for child, (parent, _) in table.items() if parent in parents]
        found += parents
    return found


def running_under(pid):
    table = process_table()
    return still_running(under([pid], table), table)


def running_with(variable, value, table):
    """The running processes, but this one, whose environment as they
    started has `variable` set to `value`. Another user's are not ours to
    read, nor to end."""
    wanted = f"{variable}={value}".encode()
    found = []
    for pid in still_running(table, table):
        try:
            environment = Path("/proc", str(pid), "environ").read_bytes()
        except OSError:
            continue
        if pid != os.getpid() and wanted in environment.split(b"\0"):
            found.append(pid)
    return found


def describe(pid):
    try:
        command = Path("/proc", str(pid), "cmdline").read_bytes().replace(b"\0", b" ")
    except OSError:
        command = b"(ended)"
    return f"{pid} {command.decode(errors='replace').strip()}"


def signal_each(processes, number):
    # A set-user-ID helper (fusermount3, which ends with the file system
    # that it mounted) is not the user's to signal.
    for pid in processes:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.kill(pid, number)


def end_processes(find):
    """Ends what `find(table)` lists, SIGTERM first; those that it lists
    later, started in the meantime, too. Returns what still ran after
    SIGKILL and GRACE_SECONDS more."""
    for number in (signal.SIGTERM, signal.SIGKILL):
        deadline = time.monotonic() + GRACE_SECONDS
        signalled = set()
        while left := set(find(process_table())):
            if time.monotonic() > deadline:
                break
            signal_each(left - signalled, number)
            signalled |= left
            time.sleep(POLL_SECONDS)
        else:
            return []
    return sorted(left)


def mounts_in(folder):
    """The mount points in `folder`, deepest first."""
    points = []
    for line in Path("/proc/self/mountinfo").read_text().splitlines():
        point = re.sub(r"\\([0-7]{3})", lambda code: chr(int(code[1], 8)), line.split()[4])
        if point.startswith(f"{folder}/"):
            points.append(point)
    return sorted(points, reverse=True)


def unmount(point):
    for command in UNMOUNT_COMMANDS:
        if shutil.which(command[0]) and subprocess.run(
                command + [point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return
    raise RuntimeError(f"cannot unmount {point}, left by the desktop session")


class DesktopSession(dict):
    """The session's environment; see the module's description."""

    def __init__(self, environment, folder, output=None):
        super().__init__(environment)
        self.folder = folder
        self.output = output
        self.started = []

    def start(self, argv, **arguments):
        process = subprocess.Popen(argv, env=self, **arguments)
        self.started.append(process)
        return process

    def start_logged(self, argv, **arguments):
        """Starts a program with no input, which writes to the session's output."""
        return self.start(argv, stdin=subprocess.DEVNULL, stdout=self.output,
                          stderr=subprocess.STDOUT if self.output else None, **arguments)

    def start_ready(self, command, what):
        """Starts `command(fd)`, which prints a line on the file descriptor
        `fd` once it is ready; returns the line."""
        reader, writer = os.pipe()
        argv = command(writer)
        try:
            self.start_logged(argv, pass_fds=(writer,))
            os.close(writer)
            writer = None
            printed = b""
            while not printed.endswith(b"\n"):
                piece = os.read(reader, 4096)
                if not piece:
                    raise RuntimeError(f"{argv[0]} did not start {what}")
                printed += piece
            return printed.decode().strip()
        finally:
            os.close(reader)
            if writer is not None:
                os.close(writer)

    def processes(self, table):
        """Every running process of the session."""
        marked = running_with(MARKER, self.folder, table)
        ours = marked + [process.pid for process in self.started]
        return still_running(set(ours + under(ours, table)), table)

    def end(self):
        left = end_processes(self.processes)
        for process in self.started:
            with contextlib.suppress(subprocess.TimeoutExpired):
                process.wait(timeout=GRACE_SECONDS)
        if left:
            raise RuntimeError("the desktop session's processes still run after SIGKILL: "
                               + "; ".join(map(describe, left)))
        for point in mounts_in(self.folder):
            unmount(point)
        shutil.rmtree(self.folder)


def start_bus(session, dbus_daemon, activation):
    """dbus-daemon on the session's address, once it listens there (it
    then prints its address). It has that address in its environment
    too, for the services that it starts."""
    address = session["DBUS_SESSION_BUS_ADDRESS"]
    if activation:
        configuration = ["--session"]
    else:
        path = Path(session.folder, "bus.conf")
        path.write_text(INACTIVE_BUS_CONFIGURATION.format(address=address), encoding="utf-8")
        configuration = [f"--config-file={path}"]
    session.start_ready(lambda fd: [dbus_daemon, *configuration, "--nofork", "--nopidfile",
                                    f"--address={address}", f"--print-address={fd}"],
                        "the desktop session's bus")


def start_screen(session, screen):
    """Xvfb on the display that it finds free, which it prints once it
    takes connections there."""
    # No key repeats: a key that a busy machine holds down a moment too
    # long would come twice.
    display = session.start_ready(lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", screen,
                                              "-r", "-nolisten", "tcp"],
                                  "the desktop session's screen")
    session["DISPLAY"] = f":{display}"


def start_speech(session, configuration):
    socket = Path(session.folder, "speechd.sock")
    session["SPEECHD_ADDRESS"] = f"unix_socket:{socket}"
    session.start_logged(["speech-dispatcher", "--run-single", "--timeout", "0",
                       "--config-dir", str(configuration), "--socket-path", str(socket),
                       "--log-dir", str(configuration)])
    # It listens once its socket is there.
    until = time.monotonic() + START_SECONDS
    while not socket.exists():
        if time.monotonic() > until:
            raise RuntimeError(f"speech-dispatcher did not start the desktop session's speech"
                               f" in {START_SECONDS} s")
        time.sleep(POLL_SECONDS)


@contextlib.contextmanager
def desktop_session(parent=None, dbus_daemon="dbus-daemon", environment=None, activation=True,
                    screen=None, accessibility=False, window_manager=False, speech=None,
                    output=None):
    folder = tempfile.mkdtemp(prefix="deltatempo-session-", dir=parent)
    session = DesktopSession(os.environ if environment is None else environment, folder, output)
    session.update({"DBUS_SESSION_BUS_ADDRESS": f"unix:path={folder}/bus",
                    "XDG_RUNTIME_DIR": folder, MARKER: folder})
    if accessibility:
        session.update({"ACCESSIBILITY_ENABLED": "1", "GNOME_ACCESSIBILITY": "1"})
    try:
        # The accessibility bus and the window manager need the screen,
        # the accessibility bus the session's bus too.
        if screen:
            start_screen(session, screen)
        start_bus(session, dbus_daemon, activation)
        if accessibility:
            session.start_logged([ACCESSIBILITY_BUS, "--launch-immediately"])
        if window_manager:
            session.start_logged(["openbox", "--sm-disable"])
        if speech:
            start_speech(session, speech)
        yield session
    finally:
        session.end()


def none_left(assignment):
    """0 if no process runs with the variable set so; else 1, once they
    are told and ended."""
    variable, _, value = assignment.partition("=")
    left = running_with(variable, value, process_table())
    if not left:
        return 0
    print(f"still running, with {assignment}:", *map(describe, left), sep="\n    ", file=sys.stderr)
    end_processes(lambda table: running_with(variable, value, table))
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dbus-daemon", default="dbus-daemon")
    parser.add_argument("--screen", metavar="WIDTHxHEIGHTxDEPTH",
                        help="a virtual screen of the session's own (Xvfb)")
    parser.add_argument("--none-left", metavar="VARIABLE=VALUE")
    parser.add_argument("command", nargs="*")
    arguments = parser.parse_args()
    if arguments.none_left:
        return none_left(arguments.none_left)
    if not arguments.command:
        parser.error("no command to run in the session")
    # A test's time running out ends the session too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    with desktop_session(dbus_daemon=arguments.dbus_daemon, screen=arguments.screen) as session:
        return subprocess.run(arguments.command, env=session).returncode


if __name__ == "__main__":
    sys.exit(main())
