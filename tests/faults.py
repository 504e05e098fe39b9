# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The built program when its surroundings fail: standard streams closed or
unreadable, a reader that goes away, and inputs far larger than any user
types, which must stream through in constant memory.

    faults.py [--no-memory-bounds] [--] COMMAND...

COMMAND starts the program, after an emulator if need be. --no-memory-bounds
skips the peak-memory checks, for builds whose runtime (a sanitizer's) or
emulator sets the memory floor.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import unittest

from program_texts import (ERROR_LINE, FIRST_PROMPT, PAUSE_LINE, PAUSE_TEXT, TYPICAL_INPUT,
                           TYPICAL_OUTPUT)

GIB = 1 << 30
PEAK_MEMORY_LIMIT_KIB = 8 * 1024
TIMEOUT_SECONDS = 120

command = []
memory_bounds = True


def input_file(data):
    """A file holding `data`, ready to be read from its start."""
    file = tempfile.TemporaryFile()
    file.write(data)
    file.seek(0)
    return file


def run(stdin, stdout=subprocess.PIPE, close=(), ignore_sigpipe=False):
    """Starts the program; `close` lists descriptors that it starts without."""

    def prepare():
        signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore_sigpipe else signal.SIG_DFL)
        for descriptor in close:
            os.close(descriptor)

    return subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                            preexec_fn=prepare)


def finish(process):
    """Waits for the end; returns (status, stdout, stderr)."""
    stdout, stderr = process.communicate()
    return process.returncode, stdout or b"", stderr


def peak_memory_kib(pid):
    """The most memory the process has held since it started (VmHWM)."""
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM in /proc")


def run_streamed(producer_script):
    """Runs the program with standard input piped from a shell producer.
    Returns (status, stdout, stderr, peak memory in KiB). The producer keeps
    the pipe open until the program waits in its pause, so that its peak
    can be read while it is still alive."""
    producer = subprocess.Popen(["sh", "-c", producer_script + "; cat"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    process = run(producer.stdout)
    producer.stdout.close()
    shown = b""
    while not shown.endswith(PAUSE_TEXT) and (chunk := os.read(process.stdout.fileno(), 4096)):
        shown += chunk
    peak_kib = peak_memory_kib(process.pid)
    producer.stdin.close()  # the pause now sees the end of its input
    status, stdout, stderr = finish(process)
    producer.wait()
    return status, shown + stdout, stderr, peak_kib


class TimedOut(Exception):
    pass


def time_out(*_):
    raise TimedOut(f"no end within {TIMEOUT_SECONDS} s")


class Faults(unittest.TestCase):
    def setUp(self):
        signal.signal(signal.SIGALRM, time_out)
        signal.alarm(TIMEOUT_SECONDS)

    def tearDown(self):
        signal.alarm(0)

    def assert_error_run(self, outcome, prompts):
        self.assertEqual(outcome[:3], (1, prompts + PAUSE_LINE, ERROR_LINE))

    def assert_peak_memory_below(self, peak_kib, limit_kib):
        if memory_bounds:
            self.assertLess(peak_kib, limit_kib)

    def test_closed_output_fails(self):
        # (A full device is among the end-to-end runs, on every platform.)
        with input_file(TYPICAL_INPUT) as file:
            self.assertEqual(finish(run(file, stdout=None, close=(1,)))[0], 1)

    def test_unreadable_input_is_end_of_input(self):
        # No standard input, or one whose reads fail (a directory).
        with self.subTest("closed"):
            self.assert_error_run(finish(run(None, close=(0,))), FIRST_PROMPT)
        with self.subTest("directory"):
            directory = os.open(tempfile.gettempdir(), os.O_RDONLY)
            try:
                self.assert_error_run(finish(run(directory)), FIRST_PROMPT)
            finally:
                os.close(directory)

    def test_reader_gone_before_the_result_is_no_success(self):
        # Killed by SIGPIPE where that is the default, else a failed write.
        for ignore_sigpipe, expected in ((False, -signal.SIGPIPE), (True, 1)):
            with self.subTest(ignore_sigpipe=ignore_sigpipe):
                read_end, write_end = os.pipe()
                os.close(read_end)
                with input_file(TYPICAL_INPUT) as file:
                    process = run(file, stdout=write_end, ignore_sigpipe=ignore_sigpipe)
                os.close(write_end)
                self.assertEqual(finish(process)[0], expected)

    def test_a_gibibyte_of_white_space_streams_through(self):
        outcome = run_streamed(f"yes ' ' | head -c {GIB}; printf '8 30\\n10 15\\n'")
        self.assertEqual(outcome[:3], (0, TYPICAL_OUTPUT, b""))
        self.assert_peak_memory_below(outcome[3], PEAK_MEMORY_LIMIT_KIB)

    def test_a_hundred_megabyte_count_is_out_of_range(self):
        outcome = run_streamed("yes 1111111111 | tr -d '\\n' | head -c 100000000; echo")
        self.assert_error_run(outcome, FIRST_PROMPT)
        self.assert_peak_memory_below(outcome[3], PEAK_MEMORY_LIMIT_KIB)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-memory-bounds", action="store_true")
    parser.add_argument("command", nargs="+", help="the program, after an emulator if need be")
    arguments = parser.parse_args()
    global command, memory_bounds
    command = arguments.command
    memory_bounds = not arguments.no_memory_bounds
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
