# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The program on a real terminal: a pseudo-terminal that the test opens,
typed into key by key, with what the screen shows and the terminal's
settings checked at each step. The program is started directly, and also
from a job-control shell, where Ctrl-Z stops it in its pause and fg
continues it.

    terminal.py [--windows-console --pause-text TEXT] [--] COMMAND...

COMMAND starts the program, with an emulator in front of it if need be
(`qemu-aarch64 -L /usr/aarch64-linux-gnu build/arm64/deltatempo`), or
under Wine (`wine deltatempo.exe`). With --windows-console the program
runs in a Windows console that Wine draws on the terminal: the screen is
read as the text it shows, the pause is the command interpreter's own, with
TEXT, and only the dialogue key by key is checked, as the POSIX terminal's
signals and settings are not the program's there.
"""

import argparse
import functools
import os
import re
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
# Bounds every wait for a state, so that a program that never gets there
# fails; long enough for qemu and Wine on a busy machine.
TIMEOUT_SECONDS = 30

command = []
windows_console = False
pause_text = PAUSE_TEXT
# A Windows console under Wine draws each character with cursor codes, and
# a blank as a move to the right.
CURSOR_RIGHT = re.compile(rb"\x1b\[(\d*)C")
OTHER_CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\r")


def timeout_seconds():
    # Wine starts a console and its command interpreter; give it time.
    return TIMEOUT_SECONDS * 4 if windows_console else TIMEOUT_SECONDS


def quiet_seconds():
    return QUIET_SECONDS * 4 if windows_console else QUIET_SECONDS


def posix_terminal_only(test):
    """Skips a test of a POSIX terminal's signals and settings in a Windows
    console (decided when the test runs, once the arguments are read)."""

    @functools.wraps(test)
    def run_on_posix_terminal(self):
        if windows_console:
            self.skipTest("a POSIX terminal's signals and settings")
        return test(self)

    return run_on_posix_terminal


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
        # Wine's console reads every key itself, out of line mode.
        if windows_console:
            self.wait_for_single_key_mode()
        os.write(self.fd, keys)

    def wait_for_single_key_mode(self, what="the terminal stayed in line mode"):
        """Returns once the terminal is out of line mode. A prompt shows
        before its reader leaves line mode (the program's pause, and Wine's
        console at every read), and a key typed in between is the
        terminal's to echo and edit, or meets no signal handler yet."""
        self.wait_until(lambda: not self.settings()[3] & termios.ICANON, what, poll=0.01)

    def wait_until(self, reached, what, poll=0.05):
        """Returns once `reached()` holds, reading the screen meanwhile;
        fails with `what` once the timeout has passed, or the terminal has
        ended before it."""
        deadline = time.monotonic() + timeout_seconds()
        while not reached():
            self.fail_after(deadline, what)
            if self.read_for(poll) and not reached():
                raise self.failure(f"{what}, and the terminal has ended")

    def fail_after(self, deadline, what):
        """Fails with `what` once the deadline of a wait has passed."""
        if time.monotonic() > deadline:
            raise self.failure(f"{what}, for {timeout_seconds()} s")

    def failure(self, what):
        return AssertionError(f"{what}; the screen shows {self.screen!r}")

    def read_for(self, seconds):
        """Takes in whatever the program shows within `seconds`. True once
        the terminal has reached its end: every process on it has closed
        it, and all that they wrote has been read."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if not select.select([self.fd], [], [], left)[0]:
                return False
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # EIO: the last process on the terminal has closed it
                chunk = b""
            if not chunk:
                return True
            self.screen += chunk
        return False

    def shown(self, after=0):
        """What the screen shows, after the first `after` bytes written to it."""
        screen = self.screen[after:]
        if not windows_console:
            return screen
        screen = CURSOR_RIGHT.sub(lambda move: b" " * int(move.group(1) or 1), screen)
        return OTHER_CONTROL.sub(b"", screen)

    def wait_for(self, text, after=0, what=None):
        """Returns once `text` shows, anywhere after the first `after` bytes."""
        self.wait_until(lambda: text in self.shown(after), what or f"no {text!r}")

    def running(self):
        if self.wait_status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.wait_status = status
        return self.wait_status is None

    def wait_for_end(self, what="still running"):
        """The program's wait status once it has ended, with all that it
        wrote read: what it wrote just before it ended may still wait in the
        terminal when waitpid reports the end."""
        deadline = time.monotonic() + timeout_seconds()
        while self.running():
            self.fail_after(deadline, what)
            self.read_for(0.05)
        if not self.read_for(timeout_seconds()):
            raise self.failure("the terminal stayed open after the program ended: "
                               "a process that it left holds it")
        return self.wait_status

    def close(self):
        if self.fd is None:
            return
        if self.running():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.fd = None


class TerminalCase(unittest.TestCase):
    """A test with the program started on its own terminal."""

    def setUp(self):
        self.session = TerminalSession()
        self.addCleanup(self.session.close)

    def reach_the_pause(self):
        session = self.session
        session.wait_for(FIRST_PROMPT)
        session.type(b"8 30 10 15" + ENTER)
        session.wait_for(PAUSE_TEXT)
        session.wait_for_single_key_mode("the pause is not in single-key mode")

    def assert_ended_by_interrupt(self):
        session = self.session
        session.type(CTRL_C)
        status = session.wait_for_end("still running after Ctrl-C")
        self.assertTrue(os.WIFSIGNALED(status), status)
        self.assertEqual(os.WTERMSIG(status), signal.SIGINT)
        self.assertEqual(session.settings(), session.settings_before)


class OnATerminal(TerminalCase):
    def test_typical_run_key_by_key(self):
        session = self.session
        session.wait_for(FIRST_PROMPT, what="first prompt not shown before any input")

        session.type(b"8" + ENTER)
        # Only the absence of the prompt can be watched for, for a while; a
        # slow machine can only make this pass without proving anything.
        session.read_for(quiet_seconds())
        self.assertNotIn(SECOND_PROMPT, session.shown(), "second prompt shown after one count")

        session.type(b"30" + ENTER)
        session.wait_for(SECOND_PROMPT)

        session.type(b"10 15" + ENTER)
        session.wait_for(RESULT_LABEL + b"6300")
        session.wait_for(pause_text)
        # The pause text shows before the pause leaves line mode.
        session.wait_for_single_key_mode("pause waits for Enter")
        if not windows_console:
            self.assertFalse(session.settings()[3] & termios.ECHO, "pause echoes the key")
        # An end that does not wait for the key can only be watched for, for
        # a while: on a slow machine this passes without proving anything.
        session.read_for(quiet_seconds())
        self.assertTrue(session.running(), "ended without waiting for a key")

        session.type(b"x")
        status = session.wait_for_end("still running after a key")
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        if windows_console:
            # The console echoes the typing; the key that ends the pause is
            # not shown.
            self.assertEqual(session.shown().rstrip(b" "),
                             FIRST_PROMPT + b"8\n30\n" + SECOND_PROMPT + b"10 15\n"
                             + RESULT_LABEL + b"6300\n" + pause_text.rstrip(b" "))
            return
        # The terminal turns each line end into CR CR LF on screen; the
        # typing is the terminal's own echo, and the key is not echoed.
        self.assertEqual(session.screen,
                         FIRST_PROMPT + b"8\r\n30\r\n" + SECOND_PROMPT + b"10 15\r\n"
                         + RESULT_LABEL + b"6300\r\r\n" + PAUSE_TEXT + b"\r\r\n")
        self.assertEqual(session.settings(), session.settings_before)

class SignalsOnATerminal(TerminalCase):
    """Ctrl-C and an ignored Ctrl-Z, which a POSIX terminal sends."""

    @posix_terminal_only
    def setUp(self):
        super().setUp()

    def test_ctrl_c_at_the_first_prompt(self):
        self.session.wait_for(FIRST_PROMPT)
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
        # Watched for a while only: a slow machine makes this pass vacuously.
        session.read_for(QUIET_SECONDS)
        self.assertTrue(session.running(), "Ctrl-Z ended or stopped the pause")
        self.assertFalse(session.settings()[3] & termios.ICANON, "left single-key mode")
        session.type(b"x")
        status = session.wait_for_end()
        self.assertTrue(status is not None and os.WIFEXITED(status)
                        and os.WEXITSTATUS(status) == 0, status)
        self.assertEqual(session.settings(), session.settings_before)


# Keys that end the pause, each with how many times the program is stopped
# (Ctrl-Z) and continued (fg) in the pause before it. A key that sends
# several bytes must end the pause whole: a byte left over would reach the
# shell's next command line.
PAUSE_ENDINGS = [
    ("a letter", 0, b"x"),
    ("a letter after Ctrl-Z and fg", 1, b"x"),
    ("a letter after Ctrl-Z and fg twice", 2, b"x"),
    ("an arrow key", 0, b"\x1b[A"),
    ("F1 after Ctrl-Z and fg", 1, b"\x1bOP"),
    ("F5", 0, b"\x1b[15~"),
    ("an accented letter in UTF-8", 0, "\u00e8".encode()),
]


class UnderJobControl(unittest.TestCase):
    """Ctrl-Z in the pause, then fg, through a shell with job control."""

    @posix_terminal_only
    def setUp(self):
        super().setUp()

    def open_shell(self):
        """A fresh shell at its prompt, which the test types into."""
        environment = {"PATH": os.defpath, "PS1": SHELL_PROMPT.decode(), "TERM": "dumb"}
        self.shell = TerminalSession([JOB_CONTROL_SHELL, "-i"], environment)
        self.addCleanup(self.shell.close)
        self.shell.wait_for(SHELL_PROMPT)
        self.settings_at_prompt = self.shell.settings()

    def type_line(self, line):
        """Types a line at the shell and waits for what follows it."""
        mark = len(self.shell.screen)
        self.shell.type(line + ENTER)
        return mark

    def start_in_the_pause(self):
        shell = self.shell
        mark = self.type_line(shlex.join(command).encode())
        shell.wait_for(FIRST_PROMPT, mark)
        shell.type(b"8 30 10 15" + ENTER)
        shell.wait_for(PAUSE_TEXT, mark)
        shell.wait_for_single_key_mode("the pause is not in single-key mode")

    def stop_and_continue(self):
        shell = self.shell
        mark = len(shell.screen)
        shell.type(CTRL_Z)
        shell.wait_for(SHELL_PROMPT, mark, what="the shell is not back after Ctrl-Z")
        self.assertEqual(shell.settings(), self.settings_at_prompt,
                         "the terminal is left in single-key mode while the program is stopped")

        mark = self.type_line(b"fg")
        # The program's handler of the continue signal takes the terminal
        # out of line mode some time after the shell has given it back.
        shell.wait_for_single_key_mode("the pause is not in single-key mode after fg")
        self.assertFalse(shell.settings()[3] & termios.ECHO, "the pause echoes after fg")
        # What must not show can only be watched for, for a while; a slow
        # machine can only make this pass without proving anything.
        shell.read_for(QUIET_SECONDS)
        self.assertNotIn(SHELL_PROMPT, shell.screen[mark:], "the program did not wait after fg")
        self.assertNotIn(PAUSE_TEXT, shell.screen[mark:], "the pause text was written again")

    def exit_status_line(self):
        mark = self.type_line(b"echo status=$?")
        self.shell.wait_for(SHELL_PROMPT, mark + 1)
        return self.shell.screen[mark:]

    def test_keys_end_the_pause(self):
        for name, stops, key in PAUSE_ENDINGS:
            with self.subTest(name):
                self.open_shell()
                self.start_in_the_pause()
                for _ in range(stops):
                    self.stop_and_continue()
                mark = len(self.shell.screen)
                self.shell.type(key)
                self.shell.wait_for(SHELL_PROMPT, mark, what="still waiting after a key")
                self.assertEqual(self.shell.screen[mark:], b"\r\r\n" + SHELL_PROMPT,
                                 "the key was shown, or more than the line end was written")
                # The shell reads the next line as typed, with no byte of
                # the key in front of it.
                self.assertEqual(self.exit_status_line(),
                                 b"echo status=$?\r\nstatus=0\r\n" + SHELL_PROMPT)
                self.assertEqual(self.shell.settings(), self.settings_at_prompt)
                self.shell.close()

    def test_ctrl_c_after_fg_ends_by_interrupt(self):
        self.open_shell()
        self.start_in_the_pause()
        self.stop_and_continue()
        mark = len(self.shell.screen)
        self.shell.type(CTRL_C)
        self.shell.wait_for(SHELL_PROMPT, mark, what="still waiting after Ctrl-C")
        self.assertIn(f"status={128 + signal.SIGINT}\r\n".encode(), self.exit_status_line())
        self.assertEqual(self.shell.settings(), self.settings_at_prompt)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--windows-console", action="store_true")
    parser.add_argument("--pause-text", help="the pause's text, when it is not the program's")
    parser.add_argument("command", nargs="+")
    arguments = parser.parse_args()
    windows_console = arguments.windows_console
    if arguments.pause_text:
        pause_text = arguments.pause_text.encode()
    command = arguments.command
    command[0] = shutil.which(command[0]) or command[0]
    command[-1] = os.path.abspath(command[-1])
    unittest.main(argv=[sys.argv[0], "-v"])
