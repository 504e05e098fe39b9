# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""Bytes that no person types, through the node command: invalid UTF-8,
NUL and other binary bytes, digits of other scripts. Each run ends in one
of the program's two outcomes, with the exact bytes of the native program.

    hostile_input.py COMMAND...
"""

import random
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import end_to_end  # noqa: E402
from end_to_end import expected_run, run_with_input  # noqa: E402

MEBIBYTE = 1 << 20
# Name, prompts written, result, input: as in dialogue_cases.txt.
CASES = [
    ("invalid_utf8_first", 1, "invalid", b"\xff\xfe8 30\n10 15\n"),
    ("invalid_utf8_after_last_count", 2, "6300", b"8 30\n10 15\xff\xfe\n"),
    ("overlong_utf8_digit", 1, "invalid", b"\xc0\xb8 30 10 15\n"),
    ("nul_ends_count", 1, "invalid", b"8\x0030\n10 15\n"),
    ("every_byte_value", 1, "invalid", bytes(range(256))),
    ("arabic_indic_digits", 1, "invalid", "\u0668 \u0663\u0660\n".encode()),
    ("binary_mebibyte_after_counts", 2, "6300",
     b"8 30 10 15 " + random.Random(21).randbytes(MEBIBYTE)),
]


class HostileInput(unittest.TestCase):
    def test_hostile_bytes(self):
        for name, prompts, result, data in CASES:
            with self.subTest(name):
                completed = run_with_input(data, "pipe")
                output, error, status = expected_run(prompts, result)
                self.assertEqual(completed.stdout, output + end_to_end.PAUSE_LINE)
                self.assertEqual(completed.stderr, error)
                self.assertEqual(completed.returncode, status)


if __name__ == "__main__":
    end_to_end.command = sys.argv[1:]
    unittest.main(argv=[sys.argv[0], "-v"])
