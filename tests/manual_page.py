# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The manual pages as installed: each must lint clean, with not a warning
from groff (all warnings on) nor from mandoc, and must read well at 80
columns: no justified line stretched into wide gaps around a long text that
cannot be broken.

    manual_page.py GROFF MANDOC PAGE...
"""

import re
import subprocess
import sys
import unittest

groff = mandoc = None
pages = []
COLUMNS = 80
# Justification may widen a gap by one blank, after a sentence by two.
WIDEST_GAP = 2
WIDEST_GAP_AFTER_SENTENCE = 3


def run(*command):
    completed = subprocess.run(command, capture_output=True, text=True, check=False)
    return completed.returncode, completed.stdout + completed.stderr


def rendered_lines(page):
    status, text = run(groff, "-man", "-Tutf8", f"-rLL={COLUMNS}n", "-P-cbou", page)
    if status != 0:
        raise AssertionError(text)
    lines = text.splitlines()
    # The running header and footer spread their three parts on purpose.
    return [line for line in lines[1:-1] if line.strip()]


def wide_gaps(line):
    """The gaps between words wider than justification makes them; the
    gap after a paragraph tag (an exit status) is the tag's indent."""
    text = line.lstrip(" ")
    text = re.sub(r"^\d+ +", "", text)
    found = []
    for gap in re.finditer(r"(\S) +(?=\S)", text):
        width = len(gap.group(0)) - 1
        widest = WIDEST_GAP_AFTER_SENTENCE if gap.group(1) in ".!?" else WIDEST_GAP
        if width > widest:
            found.append(width)
    return found


class ManualPages(unittest.TestCase):
    def test_lint_clean(self):
        for page in pages:
            for check in ([groff, "-man", "-ww", "-z"], [mandoc, "-T", "lint", "-W", "all"]):
                with self.subTest(page=page, check=check[0]):
                    status, report = run(*check, page)
                    self.assertEqual((status, report), (0, ""))

    def test_no_wide_gaps_at_80_columns(self):
        for page in pages:
            with self.subTest(page=page):
                stretched = [line for line in rendered_lines(page) if wide_gaps(line)]
                self.assertEqual(stretched, [])

    def test_gap_check_sees_a_stretched_line(self):
        self.assertEqual(wide_gaps("       written.                 The                program"),
                         [17, 16])
        self.assertEqual(wide_gaps("       ends.   Then it  waits, \"Dammi il primo tempo:  \""),
                         [])


if __name__ == "__main__":
    groff, mandoc, *pages = sys.argv[1:]
    unittest.main(argv=[sys.argv[0], "-v"])
