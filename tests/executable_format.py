# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""How the built Linux program is linked, as readelf shows it: a
position-independent executable, bound at start with its relocations made
read-only (full RELRO), a stack that does not execute, and either static
with packed relative relocations or dynamic with its loader.

    executable_format.py READELF MACHINE static-pie|dynamic-pie PROGRAM

MACHINE is what readelf names the target (X86-64, AArch64).
"""

import os
import re
import subprocess
import sys
import unittest

readelf = None
machine = None
linking = None
program = None


def read(*options):
    # readelf's headings in English, whatever the builder's language.
    return subprocess.run([readelf, "-W", *options, program], capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C"}, check=True).stdout


class ExecutableFormat(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.header = read("--file-header")
        cls.segments = read("--program-headers")
        cls.dynamic = read("--dynamic")

    def segment_types(self):
        return set(re.findall(r"^\s+([A-Z_]+)\s+0x", self.segments, re.MULTILINE))

    def test_machine(self):
        self.assertRegex(self.header, r"Class:\s+ELF64\n")
        self.assertRegex(self.header, rf"Machine:\s+.*\b{re.escape(machine)}\n")

    def test_position_independent(self):
        self.assertRegex(self.header, r"Type:\s+DYN ")
        self.assertRegex(self.dynamic, r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")

    def test_full_relro(self):
        self.assertIn("GNU_RELRO", self.segment_types())
        self.assertRegex(self.dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertRegex(self.dynamic, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b")

    def test_stack_does_not_execute(self):
        stack = [line.split() for line in self.segments.splitlines()
                 if line.split()[:1] == ["GNU_STACK"]]
        self.assertEqual(len(stack), 1, self.segments)
        # Type, offset, three addresses and two sizes, the flags, the alignment.
        self.assertEqual("".join(stack[0][6:-1]), "RW")

    def test_linking(self):
        if linking == "static-pie":
            self.assertNotIn("INTERP", self.segment_types())
            self.assertNotIn("(NEEDED)", self.dynamic)
            # binutils 2.40 packs relative relocations for x86-64 only.
            if machine == "X86-64":
                self.assertIn("(RELR)", self.dynamic, "relative relocations are not packed")
        else:
            self.assertIn("INTERP", self.segment_types())
            self.assertIn("(NEEDED)", self.dynamic)


if __name__ == "__main__":
    readelf, machine, linking, program = sys.argv[1:5]
    if linking not in ("static-pie", "dynamic-pie"):
        sys.exit(f"unknown linking {linking}")
    unittest.main(argv=[sys.argv[0], "-v"])
