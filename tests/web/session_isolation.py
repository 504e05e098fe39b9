# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The browsers' desktop session (desktop_session.py), whatever session
the caller has: none, or one of its own. A program in it reaches the
session's own bus, the document portal mounts in its runtime folder, and
once it ends nothing of it is left: no process, not even one that left
its parent, no mount, no folder; the caller's bus still answers. The
screen reader's desktop too: its bus starts no portal, the accessibility
bus comes, its screen has its size, its voice records what is said, and
it leaves nothing either.

    session_isolation.py DBUS_DAEMON
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

from desktop_session import MARKER, START_SECONDS, desktop_session, mounts_in, process_table, running_with
from page_harness import wait_for
from speech_record import Speech

dbus_daemon = None
BUS_ID = ["--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"]
ACCESSIBILITY_BUS = ["--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"]
MOUNT_POINT = ["--dest=org.freedesktop.portal.Documents", "/org/freedesktop/portal/documents",
               "org.freedesktop.portal.Documents.GetMountPoint"]
# A process that leaves its parent and its process group, as a daemon does.
DETACHED = ["sh", "-c", "setsid sleep 600 >/dev/null 2>&1 < /dev/null &"]


def call(environment, method):
    return subprocess.run(["dbus-send", "--session", "--print-reply", *method], env=environment,
                          capture_output=True, text=True)


class Isolation(unittest.TestCase):
    def test_with_no_bus_of_the_callers(self):
        without = {name: value for name, value in os.environ.items()
                   if name not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
        with mock.patch.dict(os.environ, without, clear=True):
            self.check_a_session(None)

    def test_with_a_bus_of_the_callers(self):
        with desktop_session(dbus_daemon=dbus_daemon) as caller:
            with mock.patch.dict(os.environ, caller, clear=True):
                self.check_a_session(caller)
            self.assertEqual(call(caller, BUS_ID).returncode, 0, "the caller's bus after the session")

    def test_a_screen_readers_desktop(self):
        with tempfile.TemporaryDirectory(prefix="deltatempo-voice-") as voice:
            speech = Speech(voice)
            with desktop_session(dbus_daemon=dbus_daemon, activation=False, screen="1280x1024x24",
                                 accessibility=True, window_manager=True,
                                 speech=speech.configuration) as session:
                folder = session.folder
                self.assertEqual(call(session, BUS_ID).returncode, 0, "the session's bus")
                self.assertIn("ServiceUnknown", call(session, MOUNT_POINT).stderr, "a portal started")
                wait_for(lambda: call(session, ACCESSIBILITY_BUS).returncode == 0,
                         "the accessibility bus", seconds=START_SECONDS)
                screen = subprocess.run(["xdotool", "getdisplaygeometry"], env=session,
                                        capture_output=True, text=True)
                self.assertEqual(screen.stdout, "1280 1024\n", screen.stderr)
                said = subprocess.run(["spd-say", "--wait", "--language", "it", "Prova di voce"],
                                      env=session, capture_output=True, text=True)
                self.assertEqual(said.returncode, 0, said.stderr)
                self.assertEqual(speech.utterances(), [("it", "Prova di voce")])
                session.start(DETACHED).wait()
            self.assertEqual(running_with(MARKER, folder, process_table()), [], "still running")
            self.assertFalse(Path(folder).exists(), "the session's folder")

    def check_a_session(self, caller):
        with desktop_session(dbus_daemon=dbus_daemon) as session:
            folder = session.folder
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
            bus = call(session, BUS_ID)
            self.assertEqual(bus.returncode, 0, bus.stderr)
            if caller:
                self.assertNotEqual(bus.stdout, call(caller, BUS_ID).stdout, "the caller's bus")
            portal = call(session, MOUNT_POINT)
            if "ServiceUnknown" not in portal.stderr:  # no document portal installed
                self.assertIn(f'"{folder}/doc', portal.stdout, portal.stderr)
                self.assertEqual(mounts_in(folder), [f"{folder}/doc"])
            session.start(DETACHED).wait()
            self.assertTrue(running_with(MARKER, folder, process_table()))
        self.assertEqual(running_with(MARKER, folder, process_table()), [], "still running")
        self.assertEqual(mounts_in(folder), [], "still mounted")
        self.assertFalse(Path(folder).exists(), "the session's folder")


if __name__ == "__main__":
    dbus_daemon = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
