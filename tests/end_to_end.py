# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The built program run as a user runs it: given bytes on standard input,
the exact bytes on standard output and standard error, and the exit status.

    end_to_end.py [--interpreter-pause] COMMAND...

COMMAND starts the program (for example `wine deltatempo.exe`). With
--interpreter-pause the pause is the platform's own command interpreter,
whose text is only checked to come after the program's own output.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from program_texts import (ERROR_LINE, FIRST_PROMPT, PAUSE_LINE, RESULT_LABEL, SECOND_PROMPT,
                           TYPICAL_INPUT)

CASES_FILE = Path(__file__).with_name("dialogue_cases.txt")
PROMPTS = [FIRST_PROMPT, SECOND_PROMPT]
TIMEOUT_SECONDS = 60

command = []
interpreter_pause = False


def unescape(quoted):
    return quoted[1:-1].encode("ascii").decode("unicode_escape").encode("latin-1")


def load_cases():
    for line in CASES_FILE.read_text(encoding="ascii").splitlines():
        if line.strip() and not line.startswith("#"):
            name, prompts, result, quoted = line.split(maxsplit=3)
            yield name, int(prompts), result, unescape(quoted)


def expected_run(prompts, result):
    """The program's own output, its error output and its exit status."""
    output = b"".join(PROMPTS[:prompts])
    if result == "invalid":
        return output, ERROR_LINE, 1
    return output + RESULT_LABEL + result.encode("ascii") + b"\r\n", b"", 0


def run_with_input(data, how, arguments=(), env=None, stdout=subprocess.PIPE):
    """Runs with `data` on standard input, through a pipe or from a file."""
    options = {"stdout": stdout, "stderr": subprocess.PIPE, "env": env,
               "timeout": TIMEOUT_SECONDS, "check": False}
    if how == "pipe":
        return subprocess.run(command + list(arguments), input=data, **options)
    with tempfile.TemporaryFile() as file:
        file.write(data)
        file.seek(0)
        return subprocess.run(command + list(arguments), stdin=file, **options)


class EndToEnd(unittest.TestCase):
    def assert_run(self, completed, output, error, status):
        self.assertEqual(completed.stderr, error)
        self.assertEqual(completed.returncode, status)
        if interpreter_pause:
            self.assertTrue(completed.stdout.startswith(output), completed.stdout)
            self.assertGreater(len(completed.stdout), len(output), "no pause after the output")
        else:
            self.assertEqual(completed.stdout, output + PAUSE_LINE)

    def test_dialogue_cases(self):
        for name, prompts, result, data in load_cases():
            for how in ("pipe", "file"):
                with self.subTest(name, stdin=how):
                    self.assert_run(run_with_input(data, how), *expected_run(prompts, result))

    def test_arguments_are_ignored(self):
        for arguments in (["--help"], ["-v", "8", "30"], ["/?"]):
            with self.subTest(arguments=arguments):
                completed = run_with_input(TYPICAL_INPUT, "pipe", arguments=arguments)
                self.assert_run(completed, *expected_run(2, "6300"))

    def test_environment_is_ignored(self):
        odd = {"LANG": "it_IT.UTF-8", "LC_ALL": "de_DE.UTF-8", "LC_NUMERIC": "fr_FR.UTF-8",
               "POSIXLY_CORRECT": "1", "TERM": "dumb"}
        environments = [dict(os.environ, **odd)]
        if not interpreter_pause:
            environments.append({})
        for env in environments:
            with self.subTest(variables=len(env)):
                completed = run_with_input(TYPICAL_INPUT, "pipe", env=env)
                self.assert_run(completed, *expected_run(2, "6300"))

    def test_unwritable_output_fails(self):
        with open("/dev/full", "wb") as full:
            completed = run_with_input(TYPICAL_INPUT, "pipe", stdout=full)
        self.assertEqual(completed.returncode, 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--interpreter-pause", action="store_true")
    parser.add_argument("command", nargs="+")
    arguments = parser.parse_args()
    global command, interpreter_pause
    command = arguments.command
    interpreter_pause = arguments.interpreter_pause
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
