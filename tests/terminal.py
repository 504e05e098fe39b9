# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The program on a real terminal: a pseudo-terminal that the test opens,
typed into key by key, with what the screen shows and the terminal's
settings checked at each step. The program is started directly, and also
from a job-control shell, where Ctrl-Z stops it in its pause and fg
continues it.

    terminal.py COMMAND...

COMMAND starts the program, with an emulator in front of it if need be
(`qemu-aarch64 -L /usr/aarch64-linux-gnu build/arm64/deltatempo`).
"""

import os
import shlex
import shutil
import select
import signal
import sys
import termios
import time
import unittest

from program_texts import FIRST_PROMPT, PAUSE_TEXT, RESULT_LABEL, SECOND_PROMPT

ENTER = b"\r"
CTRL_C = b"\x03"
CTRL_Z = b"\x1a"
# dash keeps no terminal settings of its own, so it shows the terminal as
# the program leaves it (bash would put back its own while a job is stopped).
JOB_CONTROL_SHELL = "/bin/dash"
SHELL_PROMPT = b"READY> "
QUIET_SECONDS = 0.5
TIMEOUT_SECONDS = 10

command = []


class TerminalSession:
    """The program started on a fresh pseudo-terminal."""

    def __init__(self, argv=None, environment=None, ignored_signals=()):
        argv = argv or command
        pid, fd = os.forkpty()
        if pid == 0:
            for number in (signal.SIGINT, signal.SIGPIPE):
                signal.signal(number, signal.SIG_DFL)
            for number in ignored_signals:
                signal.signal(number, signal.SIG_IGN)
            try:
                os.execve(argv[0], argv, environment or os.environ)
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

    def wait_for(self, text, after=0):
        """True once `text` shows, anywhere after the first `after` bytes."""
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while text not in self.screen[after:] and time.monotonic() < deadline:
            self.read_for(0.05)
        return text in self.screen[after:]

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
        if self.fd is None:
            return
        if self.running():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.fd = None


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

    def test_ctrl_z_ignored_from_the_start_stays_ignored(self):
        # As a shell without job control starts its commands.
        self.session.close()
        self.session = TerminalSession(ignored_signals=[signal.SIGTSTP])
        self.addCleanup(self.session.close)
        session = self.session
        self.reach_the_pause()
        session.type(CTRL_Z)
        session.read_for(QUIET_SECONDS)
        self.assertTrue(session.running(), "Ctrl-Z ended or stopped the pause")
        self.assertFalse(session.settings()[3] & termios.ICANON, "left single-key mode")
        session.type(b"x")
        status = session.wait_for_end()
        self.assertTrue(status is not None and os.WIFEXITED(status)
                        and os.WEXITSTATUS(status) == 0, status)
        self.assertEqual(session.settings(), session.settings_before)


class UnderJobControl(unittest.TestCase):
    """Ctrl-Z in the pause, then fg, through a shell with job control."""

    def setUp(self):
        environment = {"PATH": os.defpath, "PS1": SHELL_PROMPT.decode(), "TERM": "dumb"}
        self.shell = TerminalSession([JOB_CONTROL_SHELL, "-i"], environment)
        self.addCleanup(self.shell.close)
        self.assertTrue(self.shell.wait_for(SHELL_PROMPT), self.shell.screen)
        self.settings_at_prompt = self.shell.settings()

    def type_line(self, line):
        """Types a line at the shell and waits for what follows it."""
        mark = len(self.shell.screen)
        self.shell.type(line + ENTER)
        return mark

    def stop_and_continue_in_the_pause(self):
        shell = self.shell
        mark = self.type_line(shlex.join(command).encode())
        self.assertTrue(shell.wait_for(FIRST_PROMPT, mark), shell.screen)
        shell.type(b"8 30 10 15" + ENTER)
        self.assertTrue(shell.wait_for(PAUSE_TEXT, mark), shell.screen)

        mark = len(shell.screen)
        shell.type(CTRL_Z)
        self.assertTrue(shell.wait_for(SHELL_PROMPT, mark), "the shell is not back after Ctrl-Z")
        self.assertEqual(shell.settings(), self.settings_at_prompt,
                         "the terminal is left in single-key mode while the program is stopped")

        mark = self.type_line(b"fg")
        shell.read_for(QUIET_SECONDS)
        self.assertNotIn(SHELL_PROMPT, shell.screen[mark:], "the program did not wait after fg")
        self.assertNotIn(PAUSE_TEXT, shell.screen[mark:], "the pause text was written again")
        lflag = shell.settings()[3]
        self.assertFalse(lflag & (termios.ICANON | termios.ECHO),
                         "the pause is not in single-key mode after fg")

    def exit_status_line(self):
        mark = self.type_line(b"echo status=$?")
        self.assertTrue(self.shell.wait_for(SHELL_PROMPT, mark + 1), self.shell.screen)
        return self.shell.screen[mark:]

    def test_one_key_after_fg_ends_the_pause(self):
        self.stop_and_continue_in_the_pause()
        mark = len(self.shell.screen)
        self.shell.type(b"x")
        self.assertTrue(self.shell.wait_for(SHELL_PROMPT, mark), "still waiting after a key")
        self.assertEqual(self.shell.screen[mark:], b"\r\r\n" + SHELL_PROMPT,
                         "the key was shown, or more than the line end was written")
        self.assertIn(b"status=0\r\n", self.exit_status_line())
        self.assertEqual(self.shell.settings(), self.settings_at_prompt)

    def test_ctrl_c_after_fg_ends_by_interrupt(self):
        self.stop_and_continue_in_the_pause()
        mark = len(self.shell.screen)
        self.shell.type(CTRL_C)
        self.assertTrue(self.shell.wait_for(SHELL_PROMPT, mark), "still waiting after Ctrl-C")
        self.assertIn(f"status={128 + signal.SIGINT}\r\n".encode(), self.exit_status_line())
        self.assertEqual(self.shell.settings(), self.settings_at_prompt)


if __name__ == "__main__":
    command = sys.argv[1:]
    command[0] = shutil.which(command[0]) or command[0]
    command[-1] = os.path.abspath(command[-1])
    unittest.main(argv=[sys.argv[0], "-v"])
