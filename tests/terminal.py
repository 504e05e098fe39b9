# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The program on a real terminal: a pseudo-terminal that the test opens,
typed into key by key, with what the screen shows and the terminal's
settings checked at each step.

    terminal.py PROGRAM
"""

import os
import select
import signal
import sys
import termios
import time
import unittest

from program_texts import FIRST_PROMPT, PAUSE_TEXT, RESULT_LABEL, SECOND_PROMPT

ENTER = b"\r"
CTRL_C = b"\x03"
QUIET_SECONDS = 0.5
TIMEOUT_SECONDS = 10

program = None


class TerminalSession:
    """The program started on a fresh pseudo-terminal."""

    def __init__(self):
        pid, fd = os.forkpty()
        if pid == 0:
            for number in (signal.SIGINT, signal.SIGPIPE):
                signal.signal(number, signal.SIG_DFL)
            try:
                os.execv(program, [program])
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.screen = b""
        self.wait_status = None
        self.settings_before = termios.tcgetattr(fd)

    def settings(self):
        return termios.tcgetattr(self.fd)

    def type(self, keys):
        os.write(self.fd, keys)

    def read_for(self, seconds):
        """Takes in whatever the program shows within `seconds`."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if not select.select([self.fd], [], [], left)[0]:
                return
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # the program has ended and closed the terminal
                chunk = b""
            if not chunk:
                return
            self.screen += chunk

    def wait_for(self, text):
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while text not in self.screen and time.monotonic() < deadline:
            self.read_for(0.05)
        return text in self.screen

    def running(self):
        if self.wait_status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.wait_status = status
        return self.wait_status is None

    def wait_for_end(self):
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while self.running() and time.monotonic() < deadline:
            self.read_for(0.05)
        return self.wait_status

    def close(self):
        if self.running():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


class OnATerminal(unittest.TestCase):
    def setUp(self):
        self.session = TerminalSession()
        self.addCleanup(self.session.close)

    def reach_the_pause(self):
        session = self.session
        self.assertTrue(session.wait_for(FIRST_PROMPT), session.screen)
        session.type(b"8 30 10 15" + ENTER)
        self.assertTrue(session.wait_for(PAUSE_TEXT), session.screen)

    def assert_ended_by_interrupt(self):
        session = self.session
        session.type(CTRL_C)
        status = session.wait_for_end()
        self.assertIsNotNone(status, "still running after Ctrl-C")
        self.assertTrue(os.WIFSIGNALED(status), status)
        self.assertEqual(os.WTERMSIG(status), signal.SIGINT)
        self.assertEqual(session.settings(), session.settings_before)

    def test_typical_run_key_by_key(self):
        session = self.session
        self.assertTrue(session.wait_for(FIRST_PROMPT), "first prompt not shown before any input")

        session.type(b"8" + ENTER)
        session.read_for(QUIET_SECONDS)
        self.assertNotIn(SECOND_PROMPT, session.screen, "second prompt shown after one count")

        session.type(b"30" + ENTER)
        self.assertTrue(session.wait_for(SECOND_PROMPT), session.screen)

        session.type(b"10 15" + ENTER)
        self.assertTrue(session.wait_for(PAUSE_TEXT), session.screen)
        session.read_for(QUIET_SECONDS)
        self.assertTrue(session.running(), "ended without waiting for a key")
        during_pause = session.settings()
        lflag = during_pause[3]
        self.assertFalse(lflag & termios.ICANON, "pause waits for Enter")
        self.assertFalse(lflag & termios.ECHO, "pause echoes the key")

        session.type(b"x")
        status = session.wait_for_end()
        self.assertIsNotNone(status, "still running after a key")
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        # The terminal turns each line end into CR CR LF on screen; the
        # typing is the terminal's own echo, and the key is not echoed.
        self.assertEqual(session.screen,
                         FIRST_PROMPT + b"8\r\n30\r\n" + SECOND_PROMPT + b"10 15\r\n"
                         + RESULT_LABEL + b"6300\r\r\n" + PAUSE_TEXT + b"\r\r\n")
        self.assertEqual(session.settings(), session.settings_before)

    def test_ctrl_c_at_the_first_prompt(self):
        self.assertTrue(self.session.wait_for(FIRST_PROMPT), self.session.screen)
        self.assert_ended_by_interrupt()

    def test_ctrl_c_during_the_pause(self):
        self.reach_the_pause()
        self.assert_ended_by_interrupt()


if __name__ == "__main__":
    program = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
